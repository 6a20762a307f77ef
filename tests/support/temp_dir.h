#pragma once
// A folder of its own for one test, removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <string_view>

#include "os/path.h"

namespace quelm::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name
    std::filesystem::path operator/(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// The program's path type for a path of the test's: the same native string.
inline os::PathString path_string(const std::filesystem::path& path) { return path.native(); }

// A path as UTF-8 text, and back.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

// Writes `bytes` to a new or emptied file.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file's bytes; empty if it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace quelm::test
