// The real file system on POSIX (Linux): every task of the file-system interfaces as system calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/file.h>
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/backend.h"
#include "os/fnv1a.h"
#include "os/fs.h"
#include "os/posix/mounts-posix.h"
#include "os/posix/util-posix.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::DirStream;
using posix::retry_after_signal;

OsError error_from(int code) { return OsError::from_code(code); }

int fd_of(FileHandle file) { return static_cast<int>(file); }

EntryKind kind_of_mode(unsigned mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    // Links, and FIFOs, sockets and device nodes: only their name is ever removed.
    return EntryKind::Link;
}

constexpr unsigned STATX_MASK = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BTIME;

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

// statx where the kernel has it (it also tells mount roots and birth times),
// fstatat otherwise; with the digest of the item's handle. An empty name means
// `dirfd` itself. 0, or the errno of the failure; safe on any thread.
int take_identity(int dirfd, const char* name, int flags, FileIdentity& id) {
    static std::atomic<bool> no_statx{false};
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

// "/proc/self/fd/N": reaches the very item behind a descriptor, whatever its name is now.
struct SelfPath {
    char text[40];
    explicit SelfPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

bool have_proc() { return ::access("/proc/self/fd", F_OK) == 0; }

// --- listing ---

// A listing stream over the folder `fd` refers to, taking the descriptor;
// nullptr, with errno set and the descriptor closed, on failure.
DIR* stream_of(int fd) {
    if (fd < 0) return nullptr;
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int code = errno;
        ::close(fd);
        errno = code;
    }
    return stream;
}

DIR* open_listing(const PathString& dir) { return stream_of(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// The one listing loop: passes each entry in `stream` but "." and ".." to
// `on_name`, in the system's order, until it returns false. 0, or the errno
// of a failure while reading on.
template <class OnName>
int each_name(DIR* stream, OnName&& on_name) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) return errno;
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        if (!on_name(*entry)) return 0;
    }
}

// A listed name and its item's identity (`error` the errno where none could be taken).
struct ListedItem {
    PathString name;
    FileIdentity identity;
    int error = 0;
};

// Names read ahead of the caller at the most: all the memory a listing holds.
constexpr std::size_t LIST_BATCH = 256;
// Below this, waking the helper costs more than it saves.
constexpr std::size_t SHARED_BATCH = 16;

// The identities of a run of listed items in one folder. The listing thread
// takes them from the front and hands each on at once; the helper thread
// (if any) takes them from the back, so that the two meet once and neither
// waits for the other before that.
class IdentityJob {
public:
    IdentityJob(int dirfd, ListedItem* items, std::size_t count) : dirfd_(dirfd), items_(items), count_(count) {
        for (std::size_t i = 0; i < count; ++i) state_[i].store(FREE, std::memory_order_relaxed);
    }

    // The helper's part: from the back until it meets an item already taken.
    void work() {
        for (std::size_t i = count_; i-- > 0 && !stopped_.load(std::memory_order_relaxed) && take(i);) {
        }
    }

    // The caller wants no more: the helper takes no further item.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

    // Item `i` with its identity, taken here unless the helper has it.
    const ListedItem& finished(std::size_t i) {
        if (!take(i)) {
            // The helper is on it: at most one item's wait, where the two met.
            for (int spins = 0; state_[i].load(std::memory_order_acquire) != DONE; ++spins) {
                if (spins > 64) std::this_thread::yield();
            }
        }
        return items_[i];
    }

private:
    enum : unsigned char { FREE, TAKEN, DONE };

    // Takes item `i`'s identity unless the other thread has claimed it.
    bool take(std::size_t i) {
        unsigned char expected = FREE;
        if (!state_[i].compare_exchange_strong(expected, TAKEN, std::memory_order_relaxed)) return false;
        ListedItem& item = items_[i];
        item.error = take_identity(dirfd_, item.name.c_str(), AT_SYMLINK_NOFOLLOW, item.identity);
        state_[i].store(DONE, std::memory_order_release);
        return true;
    }

    int dirfd_;
    ListedItem* items_;
    std::size_t count_;
    std::atomic<bool> stopped_{false};
    std::atomic<unsigned char> state_[LIST_BATCH];
};

// A second thread that takes identities alongside the listing thread: each
// item costs two system calls (statx and name_to_handle_at), most of the
// time planning takes.
class IdentityHelper {
public:
    // The one helper, started at its first use; nullptr with a single CPU or
    // where no thread can be started (the listing thread then does it all).
    static IdentityHelper* get() {
        static IdentityHelper* const helper = start();
        return helper;
    }

    // Offers `job` to the helper while it is free (another listing thread
    // may have it); once `withdraw` returns, the helper no longer touches it.
    class Offer {
    public:
        Offer(IdentityHelper* helper, IdentityJob& job) : job_(job) {
            if (helper == nullptr) return;
            {
                const std::lock_guard<std::mutex> lock(helper->mutex_);
                if (helper->job_ != nullptr || helper->working_) return;
                helper->job_ = &job;
            }
            helper_ = helper;
            helper->wake_.notify_one();
        }
        ~Offer() {
            if (helper_ == nullptr) return;
            std::unique_lock<std::mutex> lock(helper_->mutex_);
            if (helper_->job_ == &job_) helper_->job_ = nullptr;  // never taken
            helper_->done_.wait(lock, [&] { return !helper_->working_; });
        }
        Offer(const Offer&) = delete;
        Offer& operator=(const Offer&) = delete;

    private:
        IdentityJob& job_;
        IdentityHelper* helper_ = nullptr;
    };

private:
    static IdentityHelper* start() {
        if (std::thread::hardware_concurrency() < 2) return nullptr;
        // Lives as long as the process, as its thread does.
        auto* helper = new IdentityHelper;
        // The helper takes no signal: each stays with the threads that expect it.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_t thread;
        const int failed = ::pthread_create(
            &thread, nullptr,
            [](void* self) -> void* {
                static_cast<IdentityHelper*>(self)->serve();
                return nullptr;
            },
            helper);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (failed != 0) {
            delete helper;
            return nullptr;
        }
        ::pthread_detach(thread);
        return helper;
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return job_ != nullptr; });
            IdentityJob* job = std::exchange(job_, nullptr);
            working_ = true;
            lock.unlock();
            job->work();
            lock.lock();
            working_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    IdentityJob* job_ = nullptr;  // offered, not yet taken by the helper
    bool working_ = false;        // the helper is on a job
};

// Descriptors whose write lease the kernel has started to break, set by the
// SIGIO handler from the descriptor it names; a descriptor beyond the table
// marks them all, which fails more entries but never misses one.
constexpr int LEASE_TABLE = 4096;
std::atomic<bool> lease_break_seen[LEASE_TABLE];
std::atomic<bool> lease_break_beyond_table{false};

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void note_lease_break(int, siginfo_t* info, void*) {
    // Only what the kernel sends (si_code > 0) names a descriptor.
    if (info == nullptr || info->si_code <= 0) return;
    const int fd = info->si_fd;
    if (fd >= 0 && fd < LEASE_TABLE)
        lease_break_seen[fd].store(true, std::memory_order_relaxed);
    else
        lease_break_beyond_table.store(true, std::memory_order_relaxed);
}

// Nothing conflicts with a fresh lease on `fd` yet.
void forget_lease_break(int fd) {
    if (fd >= 0 && fd < LEASE_TABLE) lease_break_seen[fd].store(false, std::memory_order_relaxed);
}

bool lease_break_noted(int fd) {
    if (fd >= 0 && fd < LEASE_TABLE && lease_break_seen[fd].load(std::memory_order_relaxed)) return true;
    return lease_break_beyond_table.load(std::memory_order_relaxed);
}

// The allocated extents of a file as FIEMAP reports them, written or not:
// an extent zeroed with fallocate's zero-range still holds the old bytes in
// its blocks, though SEEK_DATA calls it a hole. The first range that ends
// after `from`, below `size`, with the extents that follow it without a gap;
// nullopt when none. Fails with EOPNOTSUPP (or the like) where the file
// system has no FIEMAP.
Result<std::optional<DataRange>> next_extent(int fd, std::uint64_t from, std::uint64_t size) {
    constexpr unsigned EXTENTS = 64;
    alignas(fiemap) unsigned char storage[sizeof(fiemap) + EXTENTS * sizeof(fiemap_extent)];
    std::optional<DataRange> found;
    std::uint64_t at = from;
    for (;;) {
        std::memset(storage, 0, sizeof storage);
        auto* map = reinterpret_cast<fiemap*>(storage);
        map->fm_start = at;
        map->fm_length = size - at;
        // Data still in the cache gets its blocks first, so that it is counted;
        // later calls come after our own writes, which change no allocation.
        map->fm_flags = from == 0 && at == 0 ? FIEMAP_FLAG_SYNC : 0;
        map->fm_extent_count = EXTENTS;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return OsError::last();
        bool last = map->fm_mapped_extents < EXTENTS;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
            const std::uint64_t start = std::max<std::uint64_t>(e.fe_logical, from);
            const std::uint64_t end = std::min<std::uint64_t>(e.fe_logical + e.fe_length, size);
            if (end <= start) continue;
            if (!found) {
                found = DataRange{start, end};
            } else if (start <= found->end) {
                found->end = std::max(found->end, end);
            } else {
                return found;
            }
            if (e.fe_flags & FIEMAP_EXTENT_LAST) break;
        }
        if (last || map->fm_mapped_extents == 0) return found;
        const fiemap_extent& tail = map->fm_extents[map->fm_mapped_extents - 1];
        at = tail.fe_logical + tail.fe_length;
        if (at >= size) return found;
    }
}

Result<void> write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = retry_after_signal(-1, ::write, fd, p, left);
        if (n < 0) return OsError::last();
        if (n == 0) return OsError::short_write();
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

// --- the medium under a volume ---

// statfs magic numbers of the file systems that never overwrite in place.
constexpr long BTRFS_MAGIC = 0x9123683E;
constexpr long BCACHEFS_MAGIC = 0xca451a4e;
constexpr long ZFS_MAGIC = 0x2fc12fc1;
constexpr long OVERLAYFS_MAGIC = 0x794c7630;
constexpr long NILFS2_MAGIC = 0x3434;
constexpr long F2FS_MAGIC = 0xF2F52010;

// The first line of a small file, without its line end; empty when unreadable.
std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The mount that holds `path` (canonical): the mount point that is its
// longest prefix, the last mounted one on a tie, with its device number.
struct MountOf {
    std::string point;
    unsigned major = 0, minor = 0;
    bool found = false;
};

MountOf mount_of(const std::string& path) {
    MountOf best;
    for (const posix::Mount& mount : posix::read_mounts()) {
        const std::string& point = mount.point;
        const bool holds = point == "/" || path == point || path.starts_with(point + "/");
        if (!holds || (best.found && point.size() < best.point.size()) || !mount.device_known) continue;
        best = MountOf{point, mount.major, mount.minor, true};
    }
    return best;
}

// What the block device `major:minor` rests on, followed through partitions,
// device-mapper targets and loop devices to the disks underneath.
struct BlockFacts {
    bool known = false;       // a disk was reached and its queue read
    bool solid_state = false; // some disk underneath does not rotate
    bool encrypted = false;   // every way down passes through dm-crypt
};

BlockFacts block_facts(unsigned major, unsigned minor, int depth = 0) {
    BlockFacts facts;
    if (depth > 8) return facts;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major, minor);
    char* real = ::realpath(link, nullptr);
    if (real == nullptr) return facts;
    std::string dir = real;
    std::free(real);

    if (first_line(dir + "/dm/uuid").starts_with("CRYPT-")) {
        facts.known = facts.encrypted = true;
        return facts;
    }
    const std::string backing = first_line(dir + "/loop/backing_file");
    if (!backing.empty()) {
        struct stat st;
        if (::stat(backing.c_str(), &st) != 0) return facts;
        return block_facts(major(st.st_dev), minor(st.st_dev), depth + 1);
    }
    if (const DirStream slaves(open_listing(dir + "/slaves")); slaves.valid()) {
        bool any = false, all_encrypted = true, all_known = true;
        (void)each_name(slaves.get(), [&](const dirent& entry) {
            unsigned smajor = 0, sminor = 0;
            const std::string dev = first_line(dir + "/slaves/" + entry.d_name + "/dev");
            if (std::sscanf(dev.c_str(), "%u:%u", &smajor, &sminor) != 2) {
                all_known = false;
                return true;
            }
            const BlockFacts below = block_facts(smajor, sminor, depth + 1);
            any = true;
            all_known = all_known && below.known;
            all_encrypted = all_encrypted && below.encrypted;
            facts.solid_state = facts.solid_state || below.solid_state;
            return true;
        });
        if (any) {
            facts.known = all_known;
            facts.encrypted = all_known && all_encrypted;
            return facts;
        }
    }
    // A partition's queue is its disk's, one folder up.
    if (::access((dir + "/partition").c_str(), F_OK) == 0) dir = dir.substr(0, dir.rfind('/'));
    const std::string rotational = first_line(dir + "/queue/rotational");
    if (rotational == "0" || rotational == "1") {
        facts.known = true;
        facts.solid_state = rotational == "0";
    }
    return facts;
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

    // Each item is taken relative to the open folder, not by its whole path
    // again, which is most of the cost of planning a large tree.
    std::optional<ListError> list_folder(const PathString& dir, const EntryCallback& on_entry) override {
        const DirStream stream(open_listing(dir));
        if (!stream.valid()) return ListError{ListError::Stage::Open, OsError::last()};
        const int fd = ::dirfd(stream.get());
        // Reused: each slot keeps its name's buffer from one batch to the next.
        std::vector<ListedItem> batch;
        std::size_t filled = 0;
        bool stopped = false;
        // Hands on the names read so far with their identities.
        const auto deliver = [&] {
            IdentityJob job(fd, batch.data(), filled);
            const IdentityHelper::Offer offer(filled >= SHARED_BATCH ? IdentityHelper::get() : nullptr, job);
            for (std::size_t i = 0; i < filled && !stopped; ++i) {
                const ListedItem& item = job.finished(i);
                stopped = item.error == 0 ? !on_entry(item.name, item.identity)
                                          : !on_entry(item.name, error_from(item.error));
            }
            job.stop();
            filled = 0;
            return !stopped;
        };
        const int code = each_name(stream.get(), [&](const dirent& entry) {
            if (filled == batch.size()) batch.emplace_back();
            batch[filled++].name.assign(entry.d_name);
            return filled < LIST_BATCH || deliver();
        });
        // What was read before the end, or before a failure, was listed.
        if (!stopped && filled > 0) deliver();
        if (stopped || code == 0) return std::nullopt;
        return ListError{ListError::Stage::Next, error_from(code)};
    }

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

    // One statfs, one reading of the mount table, a few files under /sys: planning asks once per volume.
    Medium medium(const PathString& path) override {
        Medium medium;
        const Descriptor item(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!item.valid()) return medium;
        struct statfs sf;
        if (::fstatfs(item.get(), &sf) != 0) return medium;
        const MountOf mount = mount_of(path);
        if (!mount.found) return medium;
        const BlockFacts block = block_facts(mount.major, mount.minor);
        if (block.encrypted) return medium;

        switch (static_cast<long>(sf.f_type)) {
            case BTRFS_MAGIC: medium = {MediumKind::CopyOnWrite, "btrfs", {}}; break;
            case BCACHEFS_MAGIC: medium = {MediumKind::CopyOnWrite, "bcachefs", {}}; break;
            case ZFS_MAGIC: medium = {MediumKind::CopyOnWrite, "zfs", {}}; break;
            case NILFS2_MAGIC: medium = {MediumKind::LogStructured, "nilfs2", {}}; break;
            case F2FS_MAGIC: medium = {MediumKind::LogStructured, "f2fs", {}}; break;
            case OVERLAYFS_MAGIC: medium = {MediumKind::Overlay, "overlay", {}}; break;
            default:
                if (block.known && block.solid_state) medium.kind = MediumKind::SolidState;
                break;
        }
        if (medium.kind != MediumKind::InPlace) medium.volume = mount.point;
        return medium;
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

    // Opens a regular file for writing, never through a final link, and takes
    // it for our exclusive use (see locked()). For anything that is
    // not a regular file (a link, folder, FIFO, socket or device) the handle
    // returned is one on the item itself that cannot write: query() then
    // reports it as no plain file, as a link opened as itself does on Windows.
    Result<FileHandle> open_exclusive(const Folder& folder, const PathString& name) override {
        const int dirfd = fd_of(folder.handle);
        // The item itself first: an O_PATH open has no effect on what it finds,
        // while opening a device node or FIFO for writing may already act on it.
        const int item = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (item < 0) return OsError::last();
        struct stat st;
        if (::fstat(item, &st) != 0) {
            const OsError error = OsError::last();
            ::close(item);
            return error;
        }
        // Cannot write; the identity check turns it away.
        if (!S_ISREG(st.st_mode)) return FileHandle{item};

        // Reopened through the handle, so that it is this very file even if the
        // name has moved on. Without blocking: a file another program holds a
        // lease on (a second quelm, a Samba client) is refused at once instead
        // of after the kernel's lease-break time.
        int fd = ::open(SelfPath(item).text, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        const int code = errno;
        if (fd < 0 && code == EWOULDBLOCK) {
            ::close(item);
            return in_use(-1, code);
        }
        if (fd < 0 && code == ENOENT && !have_proc()) {
            ::close(item);
            return open_by_name(dirfd, name);
        }
        if (fd < 0) {
            ::close(item);
            return error_from(code);
        }
        ::close(item);
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return locked(fd);
    }

    // Without /proc: by name, never blocking and never making a terminal ours;
    // whatever is found there goes to the identity check.
    static Result<FileHandle> open_by_name(int dirfd, const PathString& name) {
        const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            const int code = errno;
            if (code == EWOULDBLOCK) return in_use(-1, code);
            if (code == ELOOP || code == EISDIR || code == ENXIO || code == EOPNOTSUPP || code == ETXTBSY) {
                const int item = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
                if (item >= 0) return FileHandle{item};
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
            // Opened, but not to be written: hand back a handle that cannot write.
            const int item = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            ::close(fd);
            if (item >= 0) return FileHandle{item};
            return error_from(EINVAL);
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return locked(fd);
    }

    // Exclusive use: a write lease, which only a file that nobody else has
    // open gets, and which makes a later opener wait until we are done. Where
    // no lease can be had (NFS, leases off, a file of another owner without
    // CAP_LEASE) an advisory flock is the most there is.
    static Result<FileHandle> locked(int fd) {
        note_lease_breaks();
        forget_lease_break(fd);
        // The break signal then names this descriptor, so that it is learned at once.
        ::fcntl(fd, F_SETSIG, SIGIO);
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
            const int code = errno;
            if (code == EAGAIN || code == EBUSY) return in_use(fd, code);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return in_use(fd, EWOULDBLOCK);
        return FileHandle{fd};
    }

    static OsError in_use(int fd, int code) {
        if (fd >= 0) ::close(fd);
        OsError error = OsError::from_code(code);
        error.kind = ErrorKind::InUse;
        return error;
    }

    // Someone opening a leased file sends the lease holder SIGIO, which would
    // end the process. The opener waits until the file is closed, or until
    // the kernel's lease-break time has passed; from then on it could read or
    // write the file, so the break is noted for the overwrite to end the entry.
    static void note_lease_breaks() {
        static const bool installed = [] {
            struct sigaction action {};
            action.sa_sigaction = note_lease_break;
            action.sa_flags = SA_RESTART | SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            return ::sigaction(SIGIO, &action, nullptr) == 0;
        }();
        (void)installed;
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
        const int readable =
            ::openat(fd_of(folder.handle), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (readable < 0) return OsError::last();
        struct stat again;
        Result<bool> result = true;
        if (::fstat(readable, &again) != 0)
            result = OsError::last();
        else if (again.st_ino != st.st_ino || again.st_dev != st.st_dev)
            result = changed(ESTALE);
        else if (::fchmod(readable, mode) != 0)
            result = OsError::last();
        ::close(readable);
        return result;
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

    bool lease_broken(FileHandle file) override { return lease_break_noted(fd_of(file)); }

    // Every allocated extent (FIEMAP); where the file system has no FIEMAP,
    // the stretches SEEK_DATA shows; where it has neither, the whole size.
    Result<std::optional<DataRange>> next_data(FileHandle file, std::uint64_t from, std::uint64_t size) override {
        if (from >= size) return std::optional<DataRange>{};
        Result<std::optional<DataRange>> extent = next_extent(fd_of(file), from, size);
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

    void close(FileHandle file) override {
        // Not retried on EINTR: Linux has released the descriptor either way.
        if (file != NO_FILE) ::close(fd_of(file));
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
            if (n < 0) return OsError::last();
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
        if (!S_ISDIR(st.st_mode)) return OsError::own("not a real folder", ErrorKind::PermissionDenied);
        if (st.st_uid != ::geteuid()) return OsError::own("folder owned by another user", ErrorKind::PermissionDenied);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return OsError::own("folder writable by other users", ErrorKind::PermissionDenied);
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
