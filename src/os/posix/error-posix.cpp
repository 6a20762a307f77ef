// errno values as OsError: the one place where POSIX errors are classified.
#include <cerrno>
#include <cstring>

#include "os/fs.h"
#include "os/result.h"

namespace quelm::os {

namespace {
ErrorKind kind_of(int code) {
    switch (code) {
        case ENOENT:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return ErrorKind::PermissionDenied;
        case ENOTEMPTY:
            return ErrorKind::DirNotEmpty;
        case EEXIST:
            return ErrorKind::AlreadyExists;
        case EINTR:
            return ErrorKind::Interrupted;
        default:
            return ErrorKind::Other;
    }
}

std::string message_of(int code) {
    char buffer[256];
    // The GNU strerror_r: returns the text, which may or may not live in `buffer`.
    std::string text = strerror_r(code, buffer, sizeof buffer);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text;
}
}  // namespace

OsError OsError::from_code(int code) { return OsError{code, kind_of(code), message_of(code)}; }
OsError OsError::last() { return from_code(errno); }

// A folder that lists nothing lists without failing here.
bool lists_as_empty(const ListError&) { return false; }

}  // namespace quelm::os
