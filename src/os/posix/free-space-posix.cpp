// Fill files on Linux: O_TMPFILE where the file system has it, else a file
// made in a fresh folder and unlinked at once; the volume's space from statvfs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/quota.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "os/free_space.h"
#include "os/posix/medium-posix.h"
#include "os/posix/mounts-posix.h"
#include "os/posix/util-posix.h"

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::retry_after_signal;

// statfs magic numbers of the file systems another machine serves.
constexpr long NETWORK_MAGICS[] = {
    0x6969,                         // NFS
    0x517B,                         // SMB
    static_cast<long>(0xFF534D42),  // CIFS
    static_cast<long>(0xFE534D42),  // SMB2
    0x5346414F,                     // AFS
    0x01021997,                     // 9P
    0x00C36400,                     // Ceph
    0x564C,                         // NCP
};
// FUSE types that reach another machine.
constexpr std::string_view NETWORK_FUSE[] = {"fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs", "fuse.gvfsd-fuse"};

// The clusters ext4 keeps back for its own records, which statvfs counts as
// free for root; 0 where the file system is no ext4 or does not say.
std::uint64_t ext4_reserved_clusters(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    const char* name = std::strrchr(target, '/');
    std::FILE* file =
        std::fopen(("/sys/fs/ext4/" + std::string(name ? name + 1 : target) + "/reserved_clusters").c_str(), "r");
    if (!file) return 0;
    unsigned long long clusters = 0;
    if (std::fscanf(file, "%llu", &clusters) != 1) clusters = 0;
    std::fclose(file);
    return clusters;
}

// xfs's reserve pool, which statvfs leaves out of the free space for everyone
// (XFS_IOC_GET_RESBLKS, for CAP_SYS_ADMIN only); nullopt where it does not tell.
constexpr long XFS_MAGIC = 0x58465342;
struct XfsReserve {
    std::uint64_t blocks;
    std::uint64_t available;
};
std::optional<std::uint64_t> xfs_reserve_blocks(int fd) {
    XfsReserve reserve{};
    if (::ioctl(fd, _IOR('X', 115, XfsReserve), &reserve) != 0) return std::nullopt;
    return reserve.available;
}

// The bytes this user's disk quota still lets it take on the volume of `fd`;
// nullopt where no limit is set or the system does not tell.
std::optional<std::uint64_t> quota_room(int fd) {
#ifdef SYS_quotactl_fd
    struct dqblk quota {};
    if (::syscall(SYS_quotactl_fd, fd, QCMD(Q_GETQUOTA, USRQUOTA), ::geteuid(), &quota) != 0) return std::nullopt;
    // The hard limit refuses writes; the soft one only starts a grace time.
    if ((quota.dqb_valid & QIF_BLIMITS) == 0 || quota.dqb_bhardlimit == 0) return std::nullopt;
    const std::uint64_t limit = std::uint64_t(quota.dqb_bhardlimit) * 1024;
    return limit > quota.dqb_curspace ? limit - quota.dqb_curspace : 0;
#else
    (void)fd;
    return std::nullopt;
#endif
}

int open_tmpfile(int folder) {
    return retry_after_signal(-1,
                              [&] { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600); });
}

// A run ended by a second signal leaves its folder of named fill files
// behind, empty (each file lost its name at once): gone with the next run.
void remove_empty_leftovers(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    const posix::DirStream stream(::fdopendir(listed));
    if (!stream.valid()) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (entry->d_type == DT_DIR && name.starts_with(FILL_FOLDER_PREFIX))
            ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);  // only an empty folder goes
    }
}

class PosixFillDisk final : public FillDisk {
public:
    Result<VolumeSpace> volume_space(const PathString& folder) override {
        const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) return OsError::last();
        struct stat st;
        struct statvfs vfs;
        struct statfs sf;
        if (::fstat(fd.get(), &st) != 0 || ::fstatvfs(fd.get(), &vfs) != 0 || ::fstatfs(fd.get(), &sf) != 0)
            return OsError::last();
        VolumeSpace space;
        space.volume_serial = st.st_dev;
        space.volume = posix::mount_point_of(folder, st.st_dev);
        space.block_size = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
        space.total = std::uint64_t(vfs.f_blocks) * space.block_size;
        space.read_only = (vfs.f_flag & ST_RDONLY) != 0;
        space.is_root = ::geteuid() == 0;
        const std::uint64_t all_free = std::uint64_t(vfs.f_bfree) * space.block_size;
        const std::uint64_t user_free = std::uint64_t(vfs.f_bavail) * space.block_size;
        const std::uint64_t kept = std::min(all_free, ext4_reserved_clusters(st.st_dev) * space.block_size);
        space.kept_by_file_system = kept;
        space.available = space.is_root ? all_free - kept : user_free;
        space.reserved = space.is_root || all_free < user_free + kept ? 0 : all_free - user_free - kept;
        if (static_cast<long>(sf.f_type) == XFS_MAGIC) {
            const std::optional<std::uint64_t> pool = xfs_reserve_blocks(fd.get());
            space.kept_by_file_system = pool ? *pool * space.block_size : 0;
            space.keeps_untold = !pool;
        }
        if (!space.is_root) {
            if (const std::optional<std::uint64_t> room = quota_room(fd.get()); room && *room < space.available) {
                space.kept_by_quota = space.available - *room;
                space.available = *room;
            }
        }
        for (long magic : NETWORK_MAGICS) space.network = space.network || static_cast<long>(sf.f_type) == magic;
        for (const posix::Mount& mount : posix::read_mounts()) {
            // By its mount point: btrfs shows its files under a device number of their subvolume.
            if (mount.point != space.volume) continue;
            space.file_system = mount.type;
            for (std::string_view type : NETWORK_FUSE) space.network = space.network || mount.type == type;
        }
        return space;
    }

    Result<PathString> temp_folder() override { return real_fs().temp_folder(); }

    Result<FillPlace> open_fill_place(const PathString& folder, const PathString& fresh_name) override {
        Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return OsError::last();
        FillPlace place;
        place.path = folder;
        const int probe = open_tmpfile(dir.get());
        if (probe >= 0) {
            ::close(probe);
            place.folder = dir.release();
            return place;
        }
        // Only a file system without O_TMPFILE gets named files; a refusal is a refusal.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return OsError::last();
        remove_empty_leftovers(dir.get());
        if (::mkdirat(dir.get(), fresh_name.c_str(), 0700) != 0) return OsError::last();
        const int fresh = ::openat(dir.get(), fresh_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fresh < 0) {
            OsError error = OsError::last();
            ::unlinkat(dir.get(), fresh_name.c_str(), AT_REMOVEDIR);
            return error;
        }
        place.folder = fresh;
        place.nameless = false;
        place.fresh_folder = folder == "/" ? "/" + fresh_name : folder + "/" + fresh_name;
        return place;
    }

    Result<FileHandle> create_fill(const FillPlace& place, const PathString& name) override {
        const int folder = static_cast<int>(place.folder);
        if (place.nameless) {
            const int fd = open_tmpfile(folder);
            if (fd < 0) return OsError::last();
            return FileHandle(fd);
        }
        const int fd = retry_after_signal(-1, [&] {
            return ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            0600);
        });
        if (fd < 0) return OsError::last();
        // The name goes before the first byte is written: a killed process leaves nothing behind.
        if (::unlinkat(folder, name.c_str(), 0) != 0) {
            OsError error = OsError::last();
            ::close(fd);
            return error;
        }
        return FileHandle(fd);
    }

    Result<FillWrite> write(FileHandle file, const void* data, std::size_t size) override {
        const ssize_t n = ::write(static_cast<int>(file), data, size);
        if (n >= 0) return FillWrite{std::size_t(n), FillWrite::Stop::None};
        switch (errno) {
            case ENOSPC:
                return FillWrite{0, FillWrite::Stop::Full};
            case EDQUOT:
                return FillWrite{0, FillWrite::Stop::Quota};
            case EFBIG:
                return FillWrite{0, FillWrite::Stop::FileTooLarge};
            default:
                return OsError::last();
        }
    }

    void start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t size) override {
        ::sync_file_range(static_cast<int>(file), off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE);
    }
    void drop_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) override {
        ::posix_fadvise(static_cast<int>(file), off_t(offset), off_t(size), POSIX_FADV_DONTNEED);
    }

    Result<void> flush(FileHandle file) override {
        if (retry_after_signal(-1, ::fdatasync, static_cast<int>(file)) != 0) return OsError::last();
        return os::ok();
    }

    void release(FileHandle file) override { ::close(static_cast<int>(file)); }

    void close_fill_place(FillPlace& place) override {
        if (place.folder != NO_FILE) ::close(static_cast<int>(place.folder));
        place.folder = NO_FILE;
        if (!place.fresh_folder.empty()) ::rmdir(place.fresh_folder.c_str());
        place.fresh_folder.clear();
    }
};

}  // namespace

FillDisk& real_fill_disk() {
    static PosixFillDisk disk;
    return disk;
}

}  // namespace quelm::os
