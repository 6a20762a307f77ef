#pragma once
// Pieces the platform backends share (not part of the interface).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "os/path.h"
#include "os/result.h"

namespace quelm::os {

// 1970-01-01 on the Windows time scale: 100 ns units since 1601-01-01.
inline constexpr std::int64_t UNIX_EPOCH_IN_1601_UNITS = 116444736000000000LL;

// Whether a listed name is "." or "..", which no listing passes on.
template <class Char>
bool is_dot_or_dot_dot(const Char* name) {
    return name[0] == Char('.') && (name[1] == Char('\0') || (name[1] == Char('.') && name[2] == Char('\0')));
}

// Creates the one folder `path` for this user alone (POSIX: mode 0700).
// Succeeds when it is made or a folder is already there; fails with
// ErrorKind::NotFound when its parent is missing. One per backend.
Result<void> create_folder(const PathString& path);

// Creates `path` and every missing folder above it, each by create_folder.
Result<void> make_folders(const PathString& path);

// Calls `call(data, capacity)` with `buffer` grown until the answer fits, as
// the system's calls that tell the size they need want it. `call` returns 0
// on failure, the length written when it fitted (less than the capacity), or
// else the capacity it needs (where the system does not say: any larger
// one). Returns false on failure, leaving the system's last error as the call
// set it; otherwise `buffer` holds the answer.
template <class String, class Call>
bool fill_growing(String& buffer, Call call) {
    for (;;) {
        const std::size_t n = call(buffer.data(), buffer.size());
        if (n == 0) return false;
        if (n < buffer.size()) {
            buffer.resize(n);
            return true;
        }
        buffer.resize(std::max(n, buffer.size()) + 1);
    }
}

}  // namespace quelm::os
