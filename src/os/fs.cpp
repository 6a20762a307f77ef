// The file system in use, and the test seam that replaces it.
#include "os/fs.h"

namespace quelm::os {
namespace {
FileSystem* replacement = nullptr;
}  // namespace

FileSystem& fs() { return replacement ? *replacement : real_fs(); }

FileSystemOverride::FileSystemOverride(FileSystem& r) : previous_(replacement) { replacement = &r; }
FileSystemOverride::~FileSystemOverride() { replacement = previous_; }

}  // namespace quelm::os
