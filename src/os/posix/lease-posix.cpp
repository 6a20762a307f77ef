// Exclusive use of a file being overwritten (Linux): a write lease, which
// only a file that nobody else has open gets and which makes a later opener
// wait, watched through the signal by which the kernel tells of a break; where
// no lease can be had, a look through every process's open files.
#include "os/posix/lease-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "os/lease.h"
#include "os/posix/util-posix.h"

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::DirStream;

// The one leased descriptor the run holds, and what the kernel said of it.
// A later lease while one is still held (never in a run, which holds one
// file at a time) hands the older one to `superseded`, which counts as broken.
std::atomic<int> leased_fd{-1};
std::atomic<int> superseded_fd{-1};
std::atomic<bool> lease_break_seen{false};
std::atomic<bool> handler_installed{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read and set from a signal handler");

void note_lease_break(int, siginfo_t* info, void*) {
    // Only what the kernel sends (si_code > 0) names a descriptor.
    if (info == nullptr || info->si_code <= 0) return;
    if (info->si_fd == leased_fd.load()) lease_break_seen.store(true);
}

OsError in_use(int code) {
    OsError error = OsError::from_code(code);
    error.kind = ErrorKind::InUse;
    return error;
}

bool leases_enabled() {
    static const bool enabled = [] {
        std::FILE* f = std::fopen("/proc/sys/fs/leases-enable", "re");
        if (f == nullptr) return true;  // the kernel's default
        int value = 1;
        const bool read = std::fscanf(f, "%d", &value) == 1;
        std::fclose(f);
        return !read || value != 0;
    }();
    return enabled;
}

// Asked once, as CAP_LEASE is: the program never changes its user, and
// planning asks for every file.
uid_t effective_user() {
    static const uid_t user = ::geteuid();
    return user;
}

bool have_cap_lease() {
    static const bool held = [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        return (data[CAP_LEASE / 32].effective & (1u << (CAP_LEASE % 32))) != 0;
    }();
    return held;
}

// File systems whose files take no lease: network and cluster file systems
// and FUSE answer F_SETLEASE with EINVAL (or keep the opener's side elsewhere).
bool fs_knows_leases(long magic) {
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
        case 0x65735546UL:  // fuse
        case 0x6969UL:      // nfs
        case 0x517BUL:      // smb
        case 0xFF534D42UL:  // cifs
        case 0xFE534D42UL:  // smb2
        case 0x01021997UL:  // 9p
        case 0x00C36400UL:  // ceph
        case 0x01161970UL:  // gfs2
        case 0x7461636FUL:  // ocfs2
        case 0x5346414FUL:  // afs
        case 0x73757245UL:  // coda
        case 0x20030528UL:  // orangefs
            return false;
        default:
            return true;
    }
}

// Takes a write lease on `fd` and watches it. 0: taken; EAGAIN/EBUSY: another
// program has the file open; any other code: no lease to be had here.
int take_write_lease(int fd) {
    // Without the handler the break signal would end the process.
    if (!handler_installed.load()) return ENOLCK;
    if (::fcntl(fd, F_SETSIG, SIGIO) != 0) return errno;
    const int before = leased_fd.exchange(fd);
    if (before != -1 && before != fd) superseded_fd.store(before);
    lease_break_seen.store(false);
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return 0;
    const int code = errno;
    leased_fd.store(-1);
    return code;
}

// Exclusive use of the writable `fd`: the lease, or else no other opener to
// be seen; then an advisory flock besides. Where neither lease nor search
// can tell (other users' processes hidden) the flock is all there is; the
// plan has said so for the volume.
Result<FileHandle> take_for_ourselves(Descriptor& fd) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags != -1) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    const int lease = take_write_lease(fd.get());
    if (lease == EAGAIN || lease == EBUSY) return in_use(lease);
    if (lease != 0) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) return OsError::last();
        if (posix::find_openers(st.st_dev, st.st_ino, fd.get()).found) return in_use(EBUSY);
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        posix::forget_lease(fd.get());
        return in_use(EWOULDBLOCK);
    }
    return FileHandle{fd.release()};
}

// Without /proc: by name, never blocking and never making a terminal ours;
// whatever is found there goes to the identity check.
Result<FileHandle> open_by_name(int dirfd, const PathString& name) {
    Descriptor fd(::openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        const int code = errno;
        if (code == EWOULDBLOCK) return in_use(code);
        if (code == ELOOP || code == EISDIR || code == ENXIO || code == EOPNOTSUPP || code == ETXTBSY) {
            Descriptor item(::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (item.valid()) return FileHandle{item.release()};
        }
        return OsError::from_code(code);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return OsError::last();
    if (!S_ISREG(st.st_mode)) {
        // Opened, but not to be written: hand back a handle that cannot write.
        Descriptor item(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (item.valid()) return FileHandle{item.release()};
        return OsError::from_code(EINVAL);
    }
    return take_for_ourselves(fd);
}

// This process's id, asked of the system once (and once more in a child
// after a fork): the lease table is read for every file.
std::atomic<int> cached_pid{0};
int own_pid() {
    int pid = cached_pid.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static const int forget_in_children =
        ::pthread_atfork(nullptr, nullptr, [] { cached_pid.store(0, std::memory_order_relaxed); });
    static_cast<void>(forget_in_children);
    pid = ::getpid();
    cached_pid.store(pid, std::memory_order_relaxed);
    return pid;
}

// Another program's lease on the file `device`:`inode` (a quelm that is
// overwriting it, a Samba client), as /proc/locks lists it: asked without
// opening the file, since even an open that is refused starts to break it.
bool leased_elsewhere(dev_t device, ino_t inode) {
    const Descriptor fd(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::string text;
    char buffer[16384];
    // A few lines per locked file; a table beyond 4 MiB is read no further.
    for (ssize_t n; text.size() < (4u << 20) && (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    const int self = own_pid();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "5: LEASE  ACTIVE    WRITE 20776 fe:00:10959491 0 EOF"
        char type[16] = {}, state[16] = {}, mode[16] = {};
        int pid = 0;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %d %x:%x:%llu", type, state, mode, &pid, &maj, &min, &ino) !=
            7)
            continue;
        if (std::strcmp(type, "LEASE") == 0 && pid != self && maj == major(device) && min == minor(device) &&
            ino == inode)
            return true;
    }
    return false;
}

// Whether `name` is all digits: a process's folder in /proc.
bool is_pid(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

// The result of looking at one folder of a process: 0 looked at, else why not.
enum class Look { Done, Hidden, Gone };

Look look(int status_errno) {
    if (status_errno == ENOENT || status_errno == ESRCH) return Look::Gone;
    return Look::Hidden;
}

// Every item the links in /proc/PID/{fd,map_files} lead to, compared by identity.
template <class Match>
Look each_link(int proc, const char* pid, const char* folder, int skip, Match&& match, bool& found) {
    const std::string path = std::string(pid) + "/" + folder;
    const int dirfd = ::openat(proc, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return look(errno);
    const DirStream stream(::fdopendir(dirfd));
    if (!stream.valid()) {
        ::close(dirfd);
        return Look::Hidden;
    }
    Look result = Look::Done;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (entry->d_name[0] == '.') continue;
        if (skip >= 0 && std::atoi(entry->d_name) == skip) continue;
        struct stat st;
        if (::fstatat(::dirfd(stream.get()), entry->d_name, &st, 0) != 0) {
            // A descriptor closed meanwhile, or a link that leads nowhere (a deleted mapping's).
            if (errno == ENOENT) continue;
            result = Look::Hidden;
            continue;
        }
        if (match(st)) {
            found = true;
            return Look::Done;
        }
    }
    return result;
}

// The mappings in /proc/PID/maps: "start-end perms offset major:minor inode path".
Look each_mapping(int proc, const char* pid, unsigned major_no, unsigned minor_no, std::uint64_t inode, bool& found) {
    const std::string path = std::string(pid) + "/maps";
    const Descriptor fd(::openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return look(errno);
    std::FILE* file = ::fdopen(::dup(fd.get()), "r");
    if (file == nullptr) return Look::Hidden;
    char line[4096];
    Look result = Look::Done;
    bool any = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        any = true;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &maj, &min, &ino) != 3) continue;
        if (maj == major_no && min == minor_no && ino == inode) {
            found = true;
            break;
        }
    }
    // An empty read of a live process's maps is the kernel refusing us.
    if (!any && std::ferror(file)) result = Look::Hidden;
    std::fclose(file);
    return result;
}

}  // namespace

void prepare_leases() {
    if (handler_installed.load()) return;
    // Someone opening a leased file sends its holder SIGIO, which would end
    // the process; the run looks at what the handler noted between its steps.
    struct sigaction action {};
    action.sa_sigaction = note_lease_break;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGIO, &action, nullptr) == 0) handler_installed.store(true);
}

namespace posix {

Result<FileHandle> open_exclusive(int dirfd, const PathString& name) {
    // The item itself first: an O_PATH open has no effect on what it finds,
    // while opening a device node or FIFO for writing may already act on it.
    int reopened = -1, code = 0;
    {
        Descriptor item(::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!item.valid()) return OsError::last();
        struct stat st;
        if (::fstat(item.get(), &st) != 0) return OsError::last();
        // Cannot write; the identity check turns it away.
        if (!S_ISREG(st.st_mode)) return FileHandle{item.release()};
        // Refused without breaking the other program's lease (and with it, perhaps, its overwrite).
        if (leased_elsewhere(st.st_dev, st.st_ino)) return in_use(EWOULDBLOCK);

        // Reopened through the handle, so that it is this very file even if the
        // name has moved on. Without blocking: a file another program holds a
        // lease on (a second quelm, a Samba client) is refused at once instead
        // of after the kernel's lease-break time.
        // Readable too where this user may read it, so that the overwrite can be read back.
        reopened = ::open(SelfPath(item.get()).text, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        code = errno;
        if (reopened < 0 && code == EACCES) {
            reopened = ::open(SelfPath(item.get()).text, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            code = errno;
        }
        // The handle goes here: a search for other openers must not find it.
    }
    Descriptor fd(reopened);
    if (!fd.valid()) {
        if (code == EWOULDBLOCK) return in_use(code);
        if (code == ENOENT && !have_proc()) return open_by_name(dirfd, name);
        return OsError::from_code(code);
    }
    return take_for_ourselves(fd);
}

bool lease_broken(int fd) {
    if (fd >= 0 && fd == superseded_fd.load()) return true;
    return fd >= 0 && fd == leased_fd.load() && lease_break_seen.load();
}

void forget_lease(int fd) {
    if (fd < 0) return;
    int expected = fd;
    if (leased_fd.compare_exchange_strong(expected, -1)) lease_break_seen.store(false);
    expected = fd;
    superseded_fd.compare_exchange_strong(expected, -1);
}

std::uint64_t lease_break_ms() {
    static const std::uint64_t ms = [] {
        std::FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "re");
        if (f == nullptr) return std::uint64_t{0};
        long long seconds = 0;
        const bool read = std::fscanf(f, "%lld", &seconds) == 1;
        std::fclose(f);
        return read && seconds > 0 ? std::uint64_t(seconds) * 1000 : std::uint64_t{0};
    }();
    return ms;
}

Openers find_openers(std::uint64_t device, std::uint64_t inode, int own_fd) {
    Openers out;
    const Descriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid()) return out;
    const DirStream list(::fdopendir(::dup(proc.get())));
    if (!list.valid()) return out;
    const std::string self = std::to_string(own_pid());
    const auto same = [&](const struct stat& st) { return st.st_dev == device && st.st_ino == inode; };
    bool complete = true;
    while (const dirent* entry = ::readdir(list.get())) {
        if (!is_pid(entry->d_name)) continue;
        const bool ours = self == entry->d_name;
        const Look fds = each_link(proc.get(), entry->d_name, "fd", ours ? own_fd : -1, same, out.found);
        if (out.found) return out;
        if (fds == Look::Gone) continue;
        if (fds == Look::Hidden) complete = false;
        // Mapped without a descriptor kept (a loaded library, mmap and close):
        // map_files tells the item exactly but only to CAP_SYS_ADMIN; maps
        // tells device and inode to whoever may read the process.
        Look maps = each_link(proc.get(), entry->d_name, "map_files", -1, same, out.found);
        if (out.found) return out;
        if (maps == Look::Hidden)
            maps = each_mapping(proc.get(), entry->d_name, major(device), minor(device), inode, out.found);
        if (out.found) return out;
        if (maps == Look::Hidden) complete = false;
    }
    out.complete = complete;
    return out;
}

bool every_process_visible() {
    static std::mutex lock;
    static std::chrono::steady_clock::time_point asked{};
    static bool visible = false;
    const std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    if (asked != std::chrono::steady_clock::time_point{} && now - asked < std::chrono::seconds(1)) return visible;
    // The search itself, for an item that is nowhere: whether it could look everywhere.
    visible = find_openers(~std::uint64_t{0}, ~std::uint64_t{0}, -1).complete;
    asked = std::chrono::steady_clock::now();
    return visible;
}

bool lease_possible(std::uint32_t owner, long fs_magic) {
    if (!leases_enabled() || !fs_knows_leases(fs_magic)) return false;
    return owner == static_cast<std::uint32_t>(effective_user()) || have_cap_lease();
}

}  // namespace posix
}  // namespace quelm::os
