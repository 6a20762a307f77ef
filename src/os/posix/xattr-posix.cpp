// Extended attributes of an open file: listed, rewritten in place, removed.
#include "os/posix/xattr-posix.h"

#include <sys/xattr.h>

#include <cerrno>

namespace quelm::os::posix {
namespace {

OsError attribute_error(int code) {
    OsError error = OsError::from_code(code);
    if (code == ENODATA) error.kind = ErrorKind::NotFound;
    return error;
}

bool writable(const std::string& name) { return name.starts_with("user.") || name.starts_with("trusted."); }

}  // namespace

Result<std::vector<std::string>> writable_attributes(int fd) {
    std::vector<std::string> names;
    std::string list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            // A file system without attributes has none to overwrite.
            if (errno == ENOTSUP) return names;
            return OsError::last();
        }
        if (size == 0) return names;
        list.resize(std::size_t(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(std::size_t(got));
            break;
        }
        // Grown since it was measured: measured again.
        if (errno != ERANGE) return OsError::last();
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (writable(name)) names.push_back(std::move(name));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return names;
}

bool holds_writable_attributes(const std::string& path) {
    std::string list(4096, '\0');
    ssize_t got = ::llistxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0) return size < 0;
        list.resize(std::size_t(size));
        got = ::llistxattr(path.c_str(), list.data(), list.size());
    }
    // Unreadable: it may hold some.
    if (got < 0) return errno != ENOTSUP;
    for (std::size_t at = 0; at < std::size_t(got);) {
        const std::size_t end = list.find('\0', at);
        if (writable(list.substr(at, end - at))) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

Result<std::size_t> attribute_size(int fd, const std::string& name) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return attribute_error(errno);
    return std::size_t(size);
}

Result<void> replace_attribute(int fd, const std::string& name, const void* value, std::size_t size) {
    if (::fsetxattr(fd, name.c_str(), value, size, XATTR_REPLACE) != 0) return attribute_error(errno);
    return os::ok();
}

Result<void> remove_attribute(int fd, const std::string& name) {
    if (::fremovexattr(fd, name.c_str()) != 0) return attribute_error(errno);
    return os::ok();
}

}  // namespace quelm::os::posix
