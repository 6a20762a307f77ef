#pragma once
// Helpers shared by the Windows backend files (not part of the interface).
#include <windows.h>

#include <string>
#include <string_view>

#include "os/path.h"
#include "os/unique_handle.h"
#include "os/winpath.h"

namespace quelm::os::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected");

// Copies between the system's wide strings and the grammar's UTF-16 strings.
inline std::u16string u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
inline std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

inline std::string utf8(std::wstring_view text) { return winpath::to_utf8(u16(text)); }
inline std::wstring wide_from_utf8(std::string_view text) { return wide(winpath::from_utf8(text)); }

// `path` as it is handed to the system: paths from 248 characters on (where
// the classic limits start to bite, CreateDirectoryW first) are made full
// and verbatim (\\?\C:\..., \\?\UNC\...); verbatim and device paths and
// shorter ones stay as they are.
PathString system_path(const PathString& path);

struct HandleTraits {
    using Handle = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(HANDLE h) { CloseHandle(h); }
};
// A kernel handle, closed with its owner.
using ScopedHandle = UniqueHandle<HandleTraits>;

struct FindTraits {
    using Handle = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(HANDLE h) { FindClose(h); }
};
// A search of FindFirstFileExW or FindFirstStreamW, ended with its owner.
using ScopedFind = UniqueHandle<FindTraits>;

}  // namespace quelm::os::win32
