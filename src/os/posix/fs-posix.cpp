// The real file system on POSIX (Linux): every task of the file-system interfaces as system calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/backend.h"
#include "os/fnv1a.h"
#include "os/fs.h"
#include "os/posix/extents-posix.h"
#include "os/posix/lease-posix.h"
#include "os/posix/listing-posix.h"
#include "os/posix/medium-posix.h"
#include "os/posix/mounts-posix.h"
#include "os/posix/xattr-posix.h"
#include "os/posix/util-posix.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::DirStream;
using posix::each_name;
using posix::have_proc;
using posix::open_listing;
using posix::retry_after_signal;
using posix::SelfPath;
using posix::stream_of;
using posix::take_identity;

OsError error_from(int code) { return OsError::from_code(code); }

int fd_of(FileHandle file) { return static_cast<int>(file); }

EntryKind kind_of_mode(unsigned mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    // Links, and FIFOs, sockets and device nodes: only their name is ever removed.
    return EntryKind::Link;
}

constexpr unsigned STATX_MASK =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_SIZE | STATX_BTIME;
constexpr std::uint64_t LOCKED_ATTRIBUTES = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// Changes `error`'s kind: the item or a folder on the way is not what it was.
OsError changed(int code) {
    OsError error = OsError::from_code(code);
    error.kind = ErrorKind::Changed;
    return error;
}

// A digest of the file system's handle for `name` in `dirfd` (`dirfd` itself
// for an empty name), never following a link and without opening the item:
// the handle carries the inode generation, which tells a new item under a
// reused inode number from the old one. 0 where the file system has no handles.
std::uint64_t handle_digest(int dirfd, const char* name, int flags) {
    alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* head = reinterpret_cast<file_handle*>(storage);
    head->handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    if (::name_to_handle_at(dirfd, name, head, &mount_id, flags & AT_EMPTY_PATH) != 0) return 0;
    // The type, little-endian, and the bytes that follow the header.
    Fnv1a digest;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(unsigned(head->handle_type) >> (8 * i));
        digest.mix(&byte, 1);
    }
    digest.mix(storage + sizeof(file_handle), std::min<unsigned>(head->handle_bytes, MAX_HANDLE_SZ));
    return digest.value();
}

FileIdentity identity_of(const struct statx& st) {
    FileIdentity id;
    id.kind = kind_of_mode(st.stx_mode);
    id.size = id.kind == EntryKind::File ? st.stx_size : 0;
    id.link_count = st.stx_nlink;
    id.volume_serial = makedev(st.stx_dev_major, st.stx_dev_minor);
    id.file_index = st.stx_ino;
    if (st.stx_mask & STATX_BTIME)
        id.birth_time = std::uint64_t(st.stx_btime.tv_sec) * 1'000'000'000u + st.stx_btime.tv_nsec;
    id.mount_root =
        (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    id.mount_root_known = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    id.owner = st.stx_uid;
    id.locked = (st.stx_attributes & st.stx_attributes_mask & LOCKED_ATTRIBUTES) != 0;
    return id;
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.kind = kind_of_mode(st.st_mode);
    id.size = id.kind == EntryKind::File ? static_cast<std::uint64_t>(st.st_size) : 0;
    id.link_count = static_cast<std::uint32_t>(st.st_nlink);
    id.volume_serial = st.st_dev;
    id.file_index = st.st_ino;
    id.owner = st.st_uid;
    return id;
}

// Set once statx is found missing (ENOSYS): fstatat from then on.
std::atomic<bool> no_statx{false};

}  // namespace

// statx where the kernel has it (it also tells mount roots and birth times),
// fstatat otherwise.
int posix::take_identity(int dirfd, const char* name, int flags, FileIdentity& id) {
    if (name[0] == '\0') flags |= AT_EMPTY_PATH;
    struct statx stx;
    if (!no_statx.load(std::memory_order_relaxed) &&
        ::statx(dirfd, name, flags | AT_NO_AUTOMOUNT, STATX_MASK, &stx) == 0) {
        id = identity_of(stx);
    } else {
        if (!no_statx.load(std::memory_order_relaxed) && errno != ENOSYS) return errno;
        no_statx.store(true, std::memory_order_relaxed);
        struct stat st;
        if (::fstatat(dirfd, name, &st, flags | AT_NO_AUTOMOUNT) != 0) return errno;
        id = identity_of(st);
    }
    id.handle_digest = handle_digest(dirfd, name, flags);
    return 0;
}

namespace {

// What the removal rights need of the folder `path` leads to (links
// followed): its owner, whether it is locked, its mode. One call, without
// the handle an identity takes. 0, or the errno of the failure.
int folder_facts(const char* path, std::uint32_t& owner, bool& locked, unsigned& mode) {
    struct statx stx;
    if (!no_statx.load(std::memory_order_relaxed) &&
        ::statx(AT_FDCWD, path, AT_NO_AUTOMOUNT, STATX_MODE | STATX_UID, &stx) == 0) {
        owner = stx.stx_uid;
        locked = (stx.stx_attributes & stx.stx_attributes_mask & LOCKED_ATTRIBUTES) != 0;
        mode = stx.stx_mode;
        return 0;
    }
    if (!no_statx.load(std::memory_order_relaxed) && errno != ENOSYS) return errno;
    no_statx.store(true, std::memory_order_relaxed);
    struct stat st;
    if (::fstatat(AT_FDCWD, path, &st, AT_NO_AUTOMOUNT) != 0) return errno;
    owner = st.st_uid;
    locked = false;
    mode = st.st_mode;
    return 0;
}

Result<FileIdentity> stat_item(int dirfd, const char* name, int flags) {
    FileIdentity id;
    if (const int code = take_identity(dirfd, name, flags, id); code != 0) return error_from(code);
    return id;
}

// Opens the folder `path` as a handle for *at calls, without following any
// link on the way (the planned paths are canonical: a link there now is a swap).
Result<int> open_folder_no_links(const PathString& path) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long fd =
            retry_after_signal(-1L, [&] { return ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how); });
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ELOOP || errno == ENOTDIR) return changed(errno);
        if (errno == EAGAIN) continue;
        if (errno != ENOSYS && errno != EINVAL && errno != E2BIG && errno != EPERM) return OsError::last();
        break;
    }
    // A kernel without openat2: one component at a time, none of them a link.
    if (path.empty() || path[0] != '/') return OsError::from_code(EINVAL);
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return OsError::last();
    std::size_t at = 1;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == PathString::npos) end = path.size();
        const PathString part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int code = errno;
        ::close(fd);
        if (next < 0) return code == ELOOP || code == ENOTDIR ? changed(code) : OsError::from_code(code);
        fd = next;
    }
    return fd;
}

// CAP_FOWNER: names of others may be removed from a sticky folder.
constexpr int CAP_FOWNER_BIT = 3;

// Whether the process has the capability `bit` in effect (its CapEff line).
bool has_capability(int bit) {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return ::geteuid() == 0;
    char line[256];
    unsigned long long effective = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
        found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
    std::fclose(status);
    if (!found) return ::geteuid() == 0;
    return (effective >> bit) & 1u;
}

Result<void> write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = retry_after_signal(-1, ::write, fd, p, left);
        if (n < 0) return OsError::last();
        if (n == 0) return OsError::found(ErrorKind::ShortWrite);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// The one unlink behind removing a name in a held folder and deleting a spool
// file by its path (`dirfd` AT_FDCWD).
Result<void> unlink_name(int dirfd, const char* name) {
    if (::unlinkat(dirfd, name, 0) != 0) return OsError::last();
    return {};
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
        // getcwd does not tell the size it needs: twice the room, until it fits.
        const bool got = fill_growing(buffer, [](char* data, std::size_t size) -> std::size_t {
            if (::getcwd(data, size) != nullptr) return std::strlen(data);
            return errno == ERANGE ? 2 * size : 0;
        });
        if (!got) return OsError::last();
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

    Result<PathString> final_path(const PathString& path) override { return path; }

    Result<FileIdentity> probe(const PathString& path) override {
        return stat_item(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
    }

    // Each item is taken relative to the open folder, on two threads (listing-posix.cpp).
    std::optional<ListError> list_folder(const PathString& dir, const EntryCallback& on_entry) override {
        return posix::list_with_identities(dir, on_entry);
    }

    void will_list(const std::optional<PathString>& dir) override { posix::expect_listing(dir); }

    std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) override {
        const DirStream stream(open_listing(dir));
        if (!stream.valid()) return ListError{ListError::Stage::Open, OsError::last()};
        PathString name;
        const int code = each_name(stream.get(), [&](const dirent& entry) {
            name.assign(entry.d_name);
            return on_name(name);
        });
        if (code == 0) return std::nullopt;
        return ListError{ListError::Stage::Next, error_from(code)};
    }

    Medium medium(const PathString& path) override { return posix::medium_of(path); }

    bool in_read_only_layer(const PathString& path) override { return posix::in_lower_layer(path); }

    bool holds_attributes(const PathString& path) override { return posix::holds_writable_attributes(path); }

    // The volume's statfs asked once per volume: planning asks per file.
    FileStorage storage(const PathString& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return {true, true, true, true};
        std::optional<std::pair<long, std::size_t>> volume;
        {
            const std::lock_guard<std::mutex> lock(fs_types_lock_);
            auto known = storage_volumes_.find(st.st_dev);
            if (known != storage_volumes_.end()) {
                volume = known->second;
            } else if (struct statfs sf; ::statfs(path.c_str(), &sf) == 0) {
                volume = {static_cast<long>(sf.f_type), static_cast<std::size_t>(sf.f_bsize)};
                storage_volumes_.emplace(st.st_dev, *volume);
            }
        }
        if (!volume) return {true, true, true, true};
        return posix::storage_of(path, st, volume->first, volume->second);
    }

    RemovalRights removal_rights(const PathString& folder) override {
        RemovalRights rights;
        rights.user = ::geteuid();
        std::uint32_t owner = 0;
        unsigned mode = 0;
        if (const int code = folder_facts(folder.c_str(), owner, rights.locked, mode); code != 0) {
            rights.refused = error_from(code);
            return rights;
        }
        rights.owns_folder = owner == rights.user;
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) rights.refused = OsError::last();
        rights.sticky = (mode & S_ISVTX) != 0;
        // Asked once: the program never changes its capabilities, and planning asks per folder.
        static const bool overrides_sticky = has_capability(CAP_FOWNER_BIT);
        rights.overrides_sticky = overrides_sticky;
        return rights;
    }

    // Only where the file system or the owner rules out a lease is the process table looked at.
    std::optional<PathString> openers_unseen(const PathString& path, const FileIdentity& identity) override {
        if (identity.kind != EntryKind::File) return std::nullopt;
        std::optional<long> magic;
        {
            const std::lock_guard<std::mutex> lock(fs_types_lock_);
            auto known = fs_types_.find(identity.volume_serial);
            if (known != fs_types_.end()) {
                magic = known->second;
            } else if (struct statfs sf; ::statfs(path.c_str(), &sf) == 0) {
                magic = static_cast<long>(sf.f_type);
                fs_types_.emplace(identity.volume_serial, *magic);
            }
        }
        // A file system that cannot be asked may be one without leases.
        if ((magic && posix::lease_possible(identity.owner, *magic)) || posix::every_process_visible())
            return std::nullopt;
        return posix::mount_point_of(path, identity.volume_serial);
    }

    // What the folder holds under the spelling given. On a folder that tells
    // case apart that is the spelling itself; where it does not (vfat, ext4
    // casefold), the one listed name that leads to the same item.
    Result<PathString> stored_name(const PathString& path) override {
        const std::optional<PathString> name = final_name(path);
        const std::optional<PathString> parent = parent_path(path);
        if (!name || !parent) return error_from(EINVAL);
        const DirStream stream(open_listing(parent->empty() ? PathString(".") : *parent));
        if (!stream.valid()) return OsError::last();
        const int dir = ::dirfd(stream.get());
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
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A'), has_letter = true;
            else if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a'), has_letter = true;
        }
        if (has_letter && !same(swapped.c_str())) return *name;

        std::vector<PathString> matches;
        bool listed = false;
        // A failure while reading on ends the search with what was found.
        (void)each_name(stream.get(), [&](const dirent& entry) {
            listed = *name == entry.d_name;
            if (!listed && entry.d_ino == item.st_ino && same(entry.d_name)) matches.emplace_back(entry.d_name);
            return !listed;
        });
        if (listed) return *name;
        // Several names of one file (hard links): the system's own lookup decides, as given.
        return matches.size() == 1 ? matches.front() : *name;
    }

    Result<Folder> open_folder(const PathString& path) override {
        Result<int> fd = open_folder_no_links(path);
        if (!fd) return fd.error();
        return Folder{FileHandle{*fd}, path};
    }

    void close_folder(Folder& folder) override {
        if (folder.handle != NO_FILE) ::close(fd_of(folder.handle));
        folder.handle = NO_FILE;
    }

    Result<FileIdentity> probe_at(const Folder& folder, const PathString& name) override {
        return stat_item(fd_of(folder.handle), name.c_str(), AT_SYMLINK_NOFOLLOW);
    }

    Result<bool> holds_anything(const Folder& folder, const PathString& name) override {
        const DirStream stream(
            stream_of(::openat(fd_of(folder.handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
        if (!stream.valid()) return errno == ELOOP || errno == ENOTDIR ? changed(errno) : OsError::last();
        bool any = false;
        // An error while reading on counts as something there.
        const int code = each_name(stream.get(), [&](const dirent&) {
            any = true;
            return false;
        });
        return any || code != 0;
    }

    Result<std::vector<PathString>> named_streams(const Folder&, const PathString&) override {
        return std::vector<PathString>{};
    }

    // Opens a regular file for writing and takes it for our exclusive use (lease-posix.cpp).
    Result<FileHandle> open_exclusive(const Folder& folder, const PathString& name) override {
        return posix::open_exclusive(fd_of(folder.handle), name);
    }

    // The mode changes on the checked item itself, through its handle, never by a name looked up again.
    Result<bool> clear_readonly(const Folder& folder, const PathString& name, const FileIdentity& expected) override {
        const Descriptor held(::openat(fd_of(folder.handle), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!held.valid()) return OsError::last();
        const int item = held.get();
        Result<FileIdentity> id = stat_item(item, "", 0);
        if (!id) return id.error();
        if (!id->same_item(expected)) return changed(ESTALE);
        struct stat st;
        if (::fstat(item, &st) != 0) return OsError::last();
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & S_IWUSR) != 0) return false;
        const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
        if (::chmod(SelfPath(item).text, mode) == 0) return true;
        if (errno != ENOENT || have_proc()) return OsError::last();
        // Without /proc: a descriptor that can change the mode, checked to be the same file.
        const Descriptor readable(
            ::openat(fd_of(folder.handle), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!readable.valid()) return OsError::last();
        struct stat again;
        if (::fstat(readable.get(), &again) != 0) return OsError::last();
        if (again.st_ino != st.st_ino || again.st_dev != st.st_dev) return changed(ESTALE);
        if (::fchmod(readable.get(), mode) != 0) return OsError::last();
        return true;
    }

    Result<OpenFileInfo> query(FileHandle file) override {
        Result<FileIdentity> id = stat_item(fd_of(file), "", 0);
        if (!id) return id.error();
        struct stat st;
        if (::fstat(fd_of(file), &st) != 0) return OsError::last();
        return OpenFileInfo{id->volume_serial,  id->file_index, id->birth_time,
                            id->handle_digest,  id->link_count, static_cast<std::uint64_t>(st.st_size),
                            S_ISREG(st.st_mode)};
    }

    Result<void> seek(FileHandle file, std::uint64_t offset) override {
        if (::lseek(fd_of(file), off_t(offset), SEEK_SET) < 0) return OsError::last();
        return {};
    }

    bool lease_broken(FileHandle file) override { return posix::lease_broken(fd_of(file)); }
    std::uint64_t lease_break_ms() override { return posix::lease_break_ms(); }

    // Every allocated extent (FIEMAP); where the file system has no FIEMAP,
    // the stretches SEEK_DATA shows; where it has neither, the whole size.
    Result<std::optional<DataRange>> next_data(FileHandle file, std::uint64_t from, std::uint64_t size) override {
        if (from >= size) return std::optional<DataRange>{};
        Result<std::optional<DataRange>> extent = posix::next_extent(fd_of(file), from, size);
        if (extent) return extent;
        const int code = extent.error().code;
        if (code != EOPNOTSUPP && code != ENOTTY && code != EINVAL && code != ENOSYS) return extent.error();
        const off_t start = ::lseek(fd_of(file), off_t(from), SEEK_DATA);
        if (start < 0) {
            if (errno == ENXIO) return std::optional<DataRange>{};  // only a hole up to the end
            if (errno == EINVAL || errno == EOPNOTSUPP) return std::optional<DataRange>{DataRange{from, size}};
            return OsError::last();
        }
        if (std::uint64_t(start) >= size) return std::optional<DataRange>{};
        const off_t end = ::lseek(fd_of(file), start, SEEK_HOLE);
        if (end < 0) return OsError::last();
        return std::optional<DataRange>{
            DataRange{std::uint64_t(start), std::min<std::uint64_t>(std::uint64_t(end), size)}};
    }

    std::optional<OverwriteRoom> room(const Folder&, FileHandle file) override {
        return posix::overwrite_room(fd_of(file));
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
        if (retry_after_signal(-1, ::fsync, fd_of(file)) != 0) return OsError::last();
        return {};
    }

    Result<void> truncate_to_zero(FileHandle file) override {
        if (retry_after_signal(-1, ::ftruncate, fd_of(file), off_t(0)) != 0) return OsError::last();
        return {};
    }

    Result<std::vector<std::string>> attributes(FileHandle file) override {
        return posix::writable_attributes(fd_of(file));
    }
    Result<std::size_t> attribute_size(FileHandle file, const std::string& name) override {
        return posix::attribute_size(fd_of(file), name);
    }
    Result<void> replace_attribute(FileHandle file, const std::string& name, const void* value,
                                   std::size_t size) override {
        return posix::replace_attribute(fd_of(file), name, value, size);
    }
    Result<void> remove_attribute(FileHandle file, const std::string& name) override {
        return posix::remove_attribute(fd_of(file), name);
    }
    // The flush leaves the rewritten records in the journal; the whole
    // volume's sync writes them to their blocks, which a removal would
    // otherwise free with the old values still in them.
    Result<void> write_records_in_place(FileHandle file) override {
        if (retry_after_signal(-1, ::syncfs, fd_of(file)) != 0) return OsError::last();
        return {};
    }

    void close(FileHandle file) override {
        if (file == NO_FILE) return;
        posix::forget_lease(fd_of(file));
        // Not retried on EINTR: Linux has released the descriptor either way.
        ::close(fd_of(file));
    }

    // A file system without RENAME_NOREPLACE fails the rename: nothing is ever replaced.
    // A rename goes by name: an item swapped in under `from` after the
    // caller's check is renamed instead. Then it goes back under its name and
    // the rename fails as Changed, so that "not touched" stays true of it.
    Result<void> rename_no_replace(const Folder& folder, const PathString& from, const PathString& to,
                                   const FileIdentity& expected) override {
        const int dirfd = fd_of(folder.handle);
        if (::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE) != 0) return OsError::last();
        const Result<FileIdentity> moved = stat_item(dirfd, to.c_str(), AT_SYMLINK_NOFOLLOW);
        if (moved && moved->same_item(expected)) return {};
        if (moved) ::renameat2(dirfd, to.c_str(), dirfd, from.c_str(), RENAME_NOREPLACE);
        return changed(ESTALE);
    }

    Result<void> remove_folder(const Folder& folder, const PathString& name, const FileIdentity&) override {
        if (::unlinkat(fd_of(folder.handle), name.c_str(), AT_REMOVEDIR) == 0) return {};
        OsError error = OsError::last();
        if (error.code == ENOTEMPTY || error.code == EEXIST) error.kind = ErrorKind::DirNotEmpty;
        return error;
    }

    Result<void> remove_name(const Folder& folder, const PathString& name, const FileIdentity&) override {
        return unlink_name(fd_of(folder.handle), name.c_str());
    }

    Result<void> random_bytes(void* out, std::size_t size) override {
        auto* p = static_cast<unsigned char*>(out);
        while (size > 0) {
            const ssize_t n = retry_after_signal(-1, ::getrandom, p, size, 0u);
            if (n < 0) {
                // A refused random source has no reason to give that would help the user.
                OsError refused = OsError::last();
                refused.kind = ErrorKind::Unexpected;
                return refused;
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
        // A link or no folder, another user's, or one others may write into.
        const bool unsafe = !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (unsafe) return OsError::found(ErrorKind::UnsafeFolder);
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
               UNIX_EPOCH_IN_1601_UNITS;
    }

    Result<std::string> read_whole_file(const PathString& path) override {
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid()) return OsError::last();
        std::string bytes;
        char buffer[16384];
        for (;;) {
            const ssize_t n = retry_after_signal(-1, ::read, fd.get(), buffer, sizeof buffer);
            if (n < 0) return OsError::last();
            if (n == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }

    Result<void> delete_file(const PathString& path) override { return unlink_name(AT_FDCWD, path.c_str()); }

private:
    // Each volume's file-system type (statfs), asked once.
    std::map<dev_t, std::pair<long, std::size_t>> storage_volumes_;  // statfs type and block size, by device
    std::mutex fs_types_lock_;
    std::map<std::uint64_t, long> fs_types_;
};

}  // namespace

Result<void> create_folder(const PathString& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return OsError::last();
}

FileSystem& real_fs() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace quelm::os
