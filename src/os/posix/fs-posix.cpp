// The real file system on POSIX (Linux): every FileSystem task as system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "os/fs.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace quelm::os {
namespace {

// Seconds from 1601-01-01 to 1970-01-01, in 100 ns units.
constexpr std::int64_t kUnixEpochIn1601Units = 116444736000000000LL;

OsError error_from(int code) { return OsError::from_code(code); }

int fd_of(FileHandle file) { return static_cast<int>(file); }

EntryKind kind_of_mode(unsigned mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    // Links, and FIFOs, sockets and device nodes: only their name is ever removed.
    return EntryKind::Link;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE;

FileIdentity identity_of(const struct statx& st) {
    FileIdentity id;
    id.kind = kind_of_mode(st.stx_mode);
    id.size = id.kind == EntryKind::File ? st.stx_size : 0;
    id.link_count = st.stx_nlink;
    id.volume_serial = makedev(st.stx_dev_major, st.stx_dev_minor);
    id.file_index = st.stx_ino;
    id.mount_root = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                    (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return id;
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.kind = kind_of_mode(st.st_mode);
    id.size = id.kind == EntryKind::File ? static_cast<std::uint64_t>(st.st_size) : 0;
    id.link_count = static_cast<std::uint32_t>(st.st_nlink);
    id.volume_serial = st.st_dev;
    id.file_index = st.st_ino;
    return id;
}

// statx where the kernel has it (it also tells mount roots), fstatat otherwise.
Result<FileIdentity> stat_item(int dirfd, const char* name, int flags) {
    static std::atomic<bool> no_statx{false};
    if (!no_statx.load(std::memory_order_relaxed)) {
        struct statx st;
        if (statx(dirfd, name, flags | AT_NO_AUTOMOUNT, kStatxMask, &st) == 0) return identity_of(st);
        if (errno != ENOSYS) return OsError::last();
        no_statx.store(true, std::memory_order_relaxed);
    }
    struct stat st;
    if (fstatat(dirfd, name, &st, flags | AT_NO_AUTOMOUNT) != 0) return OsError::last();
    return identity_of(st);
}

// The folder being listed on this thread. A probe of one of its children
// stats the name relative to the open folder instead of walking the whole
// path again, which is most of the cost of planning a large tree.
struct Listing {
    const PathString* dir;
    int fd;
    Listing* outer;
};
thread_local Listing* current_listing = nullptr;

// The name of `path` inside the folder being listed, or nullptr.
const char* child_of_listing(const PathString& path) {
    const Listing* l = current_listing;
    if (l == nullptr) return nullptr;
    const PathString& dir = *l->dir;
    const bool dir_ends_in_slash = !dir.empty() && dir.back() == '/';
    const std::size_t start = dir.size() + (dir_ends_in_slash ? 0 : 1);
    if (path.size() <= start || path.compare(0, dir.size(), dir) != 0) return nullptr;
    if (!dir_ends_in_slash && path[dir.size()] != '/') return nullptr;
    if (path.find('/', start) != PathString::npos) return nullptr;
    return path.c_str() + start;
}

// A handle on the item itself (O_PATH: it can neither read nor write) when
// `path` names something other than a regular file; -1 otherwise.
int non_file_handle(const PathString& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    return -1;
}

Result<void> write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return OsError::last();
        }
        if (n == 0) return OsError::own("failed to write whole buffer");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> make_folders(const PathString& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    if (errno != ENOENT) return OsError::last();
    const std::optional<PathString> parent = parent_path(path);
    if (!parent || parent->empty() || *parent == path) return error_from(ENOENT);
    if (Result<void> r = make_folders(*parent); !r) return r;
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return OsError::last();
}

std::optional<PathString> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Relative values are invalid for these variables and are ignored.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return PathString(value);
}

class PosixFileSystem final : public FileSystem {
public:
    Result<PathString> current_dir() override {
        PathString buffer(256, '\0');
        while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE) return OsError::last();
            buffer.resize(buffer.size() * 2);
        }
        buffer.resize(std::strlen(buffer.c_str()));
        return buffer;
    }

    Result<PathString> canonical_folder(const PathString& path) override {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return OsError::last();
        struct stat st;
        if (::stat(real.get(), &st) != 0) return OsError::last();
        if (!S_ISDIR(st.st_mode)) return error_from(ENOTDIR);
        return PathString(real.get());
    }

    Result<FileIdentity> probe(const PathString& path) override {
        if (const char* name = child_of_listing(path)) {
            return stat_item(current_listing->fd, name, AT_SYMLINK_NOFOLLOW);
        }
        return stat_item(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
    }

    std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return ListError{ListError::Stage::open, OsError::last()};
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            ListError error{ListError::Stage::open, OsError::last()};
            ::close(fd);
            return error;
        }
        struct Scope {
            Listing listing;
            DIR* stream;
            ~Scope() {
                current_listing = listing.outer;
                ::closedir(stream);
            }
        } scope{{&dir, fd, current_listing}, stream};
        current_listing = &scope.listing;

        PathString name;
        name.reserve(256);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) return ListError{ListError::Stage::next, OsError::last()};
                return std::nullopt;
            }
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            name.assign(n);
            if (!on_name(name)) return std::nullopt;
        }
    }

    // What the folder holds under the spelling given. On a folder that tells
    // case apart that is the spelling itself; where it does not (vfat, ext4
    // casefold), the one listed name that leads to the same item.
    Result<PathString> stored_name(const PathString& path) override {
        const std::optional<PathString> name = final_name(path);
        const std::optional<PathString> parent = parent_path(path);
        if (!name || !parent) return error_from(EINVAL);
        const int dir = ::open(parent->empty() ? "." : parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return OsError::last();
        DIR* stream = ::fdopendir(dir);
        if (stream == nullptr) {
            const OsError error = OsError::last();
            ::close(dir);
            return error;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, &::closedir);
        struct stat item;
        if (::fstatat(dir, name->c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return OsError::last();
        const auto same = [&](const char* other) {
            struct stat st;
            return ::fstatat(dir, other, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == item.st_dev &&
                   st.st_ino == item.st_ino;
        };
        // The usual case, without a listing: the name in another case is something else or nothing.
        PathString swapped = *name;
        bool has_letter = false;
        for (char& c : swapped) {
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A'), has_letter = true;
            else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a'), has_letter = true;
        }
        if (has_letter && !same(swapped.c_str())) return *name;

        std::vector<PathString> matches;
        while (const dirent* entry = ::readdir(stream)) {
            if (*name == entry->d_name) return *name;
            if (entry->d_ino == item.st_ino && same(entry->d_name)) matches.emplace_back(entry->d_name);
        }
        // Several names of one file (hard links): the system's own lookup decides, as given.
        return matches.size() == 1 ? matches.front() : *name;
    }

    // Opens a regular file for writing, never through a final link, and takes
    // an exclusive flock where the file system has them. For anything that is
    // not a regular file (a link, folder, FIFO, socket or device) the handle
    // returned is one on the item itself that cannot write: query() then
    // reports it as no plain file, as a link opened as itself does on Windows.
    Result<FileHandle> open_for_overwrite(const PathString& path) override {
        // The item itself first: an O_PATH open has no effect on what it finds,
        // while opening a device node or FIFO for writing may already act on it.
        const int item = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (item < 0) return OsError::last();
        struct stat st;
        if (::fstat(item, &st) != 0) {
            const OsError error = OsError::last();
            ::close(item);
            return error;
        }
        // Cannot write; the identity check turns it away.
        if (!S_ISREG(st.st_mode)) return FileHandle{item};

        // Reopened through the handle, so that it is this very file even if the name has moved on.
        char self[40];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", item);
        int fd = ::open(self, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        int code = errno;
        ::close(item);
        if (fd < 0 && code == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return open_by_name(path);
        if (fd < 0) return error_from(code);
        return locked(fd);
    }

    // Without /proc: by name, never blocking and never making a terminal ours;
    // whatever is found there goes to the identity check.
    static Result<FileHandle> open_by_name(const PathString& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            const int code = errno;
            if (code == ELOOP || code == EISDIR || code == ENXIO || code == EOPNOTSUPP || code == ETXTBSY) {
                if (const int item = non_file_handle(path); item >= 0) return FileHandle{item};
            }
            return error_from(code);
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const OsError error = OsError::last();
            ::close(fd);
            return error;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            if (const int item = non_file_handle(path); item >= 0) return FileHandle{item};
            return error_from(EINVAL);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return locked(fd);
    }

    static Result<FileHandle> locked(int fd) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return OsError{EWOULDBLOCK, ErrorKind::other, "file is locked by another process", false};
        }
        return FileHandle{fd};
    }

    Result<bool> clear_readonly(const PathString& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return OsError::last();
        if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & S_IWUSR) != 0) return false;
        if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return OsError::last();
        return true;
    }

    Result<OpenFileInfo> query(FileHandle file) override {
        struct statx st;
        if (::statx(fd_of(file), "", AT_EMPTY_PATH, kStatxMask, &st) != 0) {
            if (errno != ENOSYS) return OsError::last();
            struct stat s;
            if (::fstat(fd_of(file), &s) != 0) return OsError::last();
            return OpenFileInfo{s.st_dev, s.st_ino, static_cast<std::uint32_t>(s.st_nlink),
                                static_cast<std::uint64_t>(s.st_size), S_ISREG(s.st_mode)};
        }
        return OpenFileInfo{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_nlink, st.stx_size,
                            S_ISREG(st.stx_mode)};
    }

    Result<void> seek_to_start(FileHandle file) override {
        if (::lseek(fd_of(file), 0, SEEK_SET) < 0) return OsError::last();
        return {};
    }

    Result<std::size_t> write(FileHandle file, const void* data, std::size_t size) override {
        const ssize_t n = ::write(fd_of(file), data, size);
        if (n < 0) return OsError::last();
        return static_cast<std::size_t>(n);
    }

    // Neither hint waits for the disk, so neither consumes a write error that
    // the flush must still report.
    void start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t size) override {
        ::sync_file_range(fd_of(file), off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE);
    }

    void drop_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) override {
        ::posix_fadvise(fd_of(file), off_t(offset), off_t(size), POSIX_FADV_DONTNEED);
    }

    Result<void> flush(FileHandle file) override {
        while (::fsync(fd_of(file)) != 0) {
            if (errno != EINTR) return OsError::last();
        }
        return {};
    }

    Result<void> truncate_to_zero(FileHandle file) override {
        while (::ftruncate(fd_of(file), 0) != 0) {
            if (errno != EINTR) return OsError::last();
        }
        return {};
    }

    void close(FileHandle file) override {
        // Not retried on EINTR: Linux has released the descriptor either way.
        if (file != kNoFile) ::close(fd_of(file));
    }

    Result<void> rename_no_replace(const PathString& from, const PathString& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return OsError::last();
        return {};
    }

    Result<void> remove_folder(const PathString& path) override {
        if (::rmdir(path.c_str()) == 0) return {};
        OsError error = OsError::last();
        if (error.code == ENOTEMPTY || error.code == EEXIST) error.kind = ErrorKind::dir_not_empty;
        return error;
    }

    Result<void> remove_name(const PathString& path) override {
        if (::unlink(path.c_str()) != 0) return OsError::last();
        return {};
    }

    Result<void> random_bytes(void* out, std::size_t size) override {
        auto* p = static_cast<unsigned char*>(out);
        while (size > 0) {
            const ssize_t n = ::getrandom(p, size, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return OsError::last();
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    }

    Result<PathString> temp_folder() override {
        if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
        if (auto dir = absolute_env("TMPDIR")) return *dir;
        return PathString("/tmp");
    }

    Result<void> make_private_folder(const PathString& path) override {
        if (Result<void> r = make_folders(path); !r) return r;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return OsError::last();
        if (!S_ISDIR(st.st_mode)) return OsError::own("not a real folder", ErrorKind::permission_denied);
        if (st.st_uid != ::geteuid()) return OsError::own("folder owned by another user", ErrorKind::permission_denied);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return OsError::own("folder writable by other users", ErrorKind::permission_denied);
        }
        return {};
    }

    Result<void> write_whole_file(const PathString& path, std::string_view bytes) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) return OsError::last();
        Result<void> written = write_all(fd, bytes);
        if (::close(fd) != 0 && written.ok() && errno != EINTR) return OsError::last();
        return written;
    }

    Result<void> create_exclusive(const PathString& path) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) return OsError::last();
        ::close(fd);
        return {};
    }

    Result<std::int64_t> modified_time(const PathString& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return OsError::last();
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100 +
               kUnixEpochIn1601Units;
    }

    Result<std::string> read_whole_file(const PathString& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return OsError::last();
        std::string bytes;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                const OsError error = OsError::last();
                ::close(fd);
                return error;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return bytes;
    }

    Result<void> delete_file(const PathString& path) override {
        if (::unlink(path.c_str()) != 0) return OsError::last();
        return {};
    }
};

}  // namespace

FileSystem& real_fs() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace quelm::os
