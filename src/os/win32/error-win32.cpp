// System error codes on Windows: their kind and the system's message.
#include <windows.h>

#include <string>

#include "os/fs.h"
#include "os/result.h"
#include "os/white_space.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

// Codes not listed fall to Other, so a caller that must react to a new one needs a case here.
// Example: ERROR_PATH_NOT_FOUND gives NotFound.
ErrorKind kind_of(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ErrorKind::NotFound;
        case ERROR_ACCESS_DENIED:
            return ErrorKind::PermissionDenied;
        case ERROR_DIR_NOT_EMPTY:
            return ErrorKind::DirNotEmpty;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return ErrorKind::AlreadyExists;
        default:
            return ErrorKind::Other;
    }
}

// The system's text for `code` in the system's default language; what the
// system says itself when it has none.
std::string system_message(DWORD code) {
    // The system allocates the text and stores its address through the cast pointer, so it must go
    // back through LocalFree. Ignoring inserts keeps marks like %1 as plain text, since no
    // arguments are passed for them.
    constexpr DWORD FLAGS = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    for (DWORD language : {DWORD(MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)), DWORD(0)}) {
        wchar_t* buffer = nullptr;
        const DWORD n = FormatMessageW(FLAGS, nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (n == 0 || buffer == nullptr) continue;
        std::wstring text(buffer, n);
        LocalFree(buffer);
        while (!text.empty() && is_white_space(text.back())) text.pop_back();
        return win32::utf8(text);
    }
    // Reached only when both languages gave no text; this is the error of the last try, language
    // 0.
    const DWORD failure = GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " + std::to_string(failure) + ")";
}

}  // namespace

OsError OsError::from_code(int code) { return OsError{code, kind_of(code), system_message(static_cast<DWORD>(code))}; }

// Call it straight after the failing call, because another system call may overwrite the thread's
// last error.
OsError OsError::last() { return from_code(static_cast<int>(GetLastError())); }

// FindFirstFileExW says "no file found" for a folder without a name to list.
bool lists_as_empty(const ListError& e) {
    return e.stage == ListError::Stage::Open && e.error.code == ERROR_FILE_NOT_FOUND;
}

}  // namespace quelm::os
