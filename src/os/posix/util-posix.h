#pragma once
// Helpers shared by the POSIX backend files (not part of the interface).
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "os/fs.h"
#include "os/unique_handle.h"

namespace quelm::os::posix {

// Calls `call(args...)` again for as long as it returns `fail` with errno
// EINTR: a signal cut it short, nothing went wrong.
template <class Fail, class Call, class... Args>
auto retry_after_signal(const Fail& fail, const Call& call, Args... args) -> decltype(call(args...)) {
    decltype(call(args...)) result;
    do {
        errno = 0;
        result = call(args...);
    } while (result == fail && errno == EINTR);
    return result;
}

struct DescriptorTraits {
    using Handle = int;
    static constexpr int invalid() { return -1; }
    static bool valid(int fd) { return fd >= 0; }
    // Not retried on EINTR: Linux has released the descriptor either way.
    static void close(int fd) { ::close(fd); }
};
// A file descriptor, closed with its owner.
using Descriptor = UniqueHandle<DescriptorTraits>;

struct DirStreamTraits {
    using Handle = DIR*;
    static constexpr DIR* invalid() { return nullptr; }
    static bool valid(DIR* stream) { return stream != nullptr; }
    static void close(DIR* stream) { ::closedir(stream); }
};
// A folder's listing stream (with the descriptor it reads), closed with its owner.
using DirStream = UniqueHandle<DirStreamTraits>;

// The open file's allocation, its volume's free space, and whether the
// system tells its data from its holes; nullopt where it cannot be read.
std::optional<OverwriteRoom> overwrite_room(int fd);

// The first line of a small file (in /sys, /proc), without its line end; empty when unreadable.
std::string first_line(const std::string& path);

// "/proc/self/fd/N": reaches the very item behind a descriptor, whatever its name is now.
struct SelfPath {
    char text[40];
    explicit SelfPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

inline bool have_proc() { return ::access("/proc/self/fd", F_OK) == 0; }

}  // namespace quelm::os::posix
