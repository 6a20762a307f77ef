// ext4's journal checkpoint: every journalled block written home, then the
// journal zeroed, so that neither the folder blocks freed by a removal nor the
// journal keep the names (or, mounted data=journal, the content) of the run.
#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "os/journal.h"
#include "os/posix/mounts-posix.h"
#include "os/posix/util-posix.h"

// Linux 5.13; Debian 12's headers do not carry linux/ext4.h.
#ifndef EXT4_IOC_CHECKPOINT
#define EXT4_IOC_CHECKPOINT _IOW('f', 43, __u32)
#endif
#ifndef EXT4_IOC_CHECKPOINT_FLAG_ZEROOUT
#define EXT4_IOC_CHECKPOINT_FLAG_ZEROOUT 0x00000002
#endif
#ifndef EXT4_IOC_CHECKPOINT_FLAG_DRY_RUN
#define EXT4_IOC_CHECKPOINT_FLAG_DRY_RUN 0x00000004
#endif

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::retry_after_signal;

// ext2, ext3 and ext4 share it; only ext4's driver answers the checkpoint.
constexpr long EXT4_SUPER_MAGIC = 0xEF53;

int fd_of(FileHandle file) { return static_cast<int>(file); }

// File systems without a journal this program clears that keep removed
// names in their own metadata for a while.
constexpr long XFS_SUPER_MAGIC = 0x58465342;
constexpr long BTRFS_SUPER_MAGIC = 0x9123683E;

// An open folder, if `path` is one on the volume with the device `dev`, and
// its file system's statfs type; else -1.
std::pair<int, long> open_on_volume(const std::string& path, dev_t dev) {
    Descriptor fd(retry_after_signal(-1, [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd.valid()) return {-1, 0};
    struct stat st;
    struct statfs sf;
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != dev || ::fstatfs(fd.get(), &sf) != 0) return {-1, 0};
    return {fd.release(), static_cast<long>(sf.f_type)};
}

// The mount point that holds `path` with the device `dev`: the longest one
// that is a prefix of it; empty when none is.
std::string mount_point_of(const std::string& path, dev_t dev) {
    std::string best;
    bool found = false;
    for (const posix::Mount& mount : posix::read_mounts()) {
        const std::string& point = mount.point;
        const bool holds = point == "/" || path == point || path.starts_with(point + "/");
        if (!holds || !mount.device_known || makedev(mount.major, mount.minor) != dev) continue;
        if (!found || point.size() >= best.size()) best = point;
        found = true;
    }
    return best;
}

// Whether the ext4 volume on `dev` has a journal, asked without privilege:
// jbd2 lists each journal it runs under /proc/fs/jbd2 as "<device>-<inode>".
// Where that cannot be read, a journal is assumed.
bool has_journal(dev_t dev) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(dev), minor(dev));
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(link, ec);
    if (ec || !std::filesystem::is_directory("/proc/fs/jbd2", ec)) return true;
    const std::string prefix = device.filename().string() + "-";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/fs/jbd2", ec)) {
        if (entry.path().filename().string().starts_with(prefix)) return true;
    }
    return false;
}

class PosixJournals final : public JournalDisk {
public:
    JournalVolume open_journal(const PathString& folder, std::uint64_t volume_serial) override {
        JournalVolume volume;
        const auto dev = static_cast<dev_t>(volume_serial);
        // The mount point, which no run removes; the folder itself where that
        // cannot be opened (hidden under another mount, or not reachable).
        const std::string point = mount_point_of(folder, dev);
        auto [opened, type] = point.empty() ? std::pair<int, long>{-1, 0} : open_on_volume(point, dev);
        if (opened < 0) std::tie(opened, type) = open_on_volume(folder, dev);
        Descriptor fd(opened);
        if (!fd.valid()) return volume;
        volume.volume = point.empty() ? folder : point;
        if (type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC) {
            volume.access = JournalAccess::NamesInMetadata;
            return volume;
        }
        if (type != EXT4_SUPER_MAGIC) return volume;

        __u32 flags = EXT4_IOC_CHECKPOINT_FLAG_DRY_RUN;
        if (::ioctl(fd.get(), EXT4_IOC_CHECKPOINT, &flags) == 0) {
            volume.access = JournalAccess::Clearable;
            volume.handle = fd.release();
            return volume;
        }
        switch (errno) {
            case EPERM:
            case EACCES:
                // The capability is checked before the journal is looked at.
                volume.access = has_journal(dev) ? JournalAccess::NeedsRoot : JournalAccess::NamesInMetadata;
                break;
            case ENODEV:  // mounted without a journal
                volume.access = JournalAccess::NamesInMetadata;
                break;
            default:  // ENOTTY before Linux 5.13, EINVAL, EOPNOTSUPP
                volume.access = JournalAccess::Unsupported;
                break;
        }
        return volume;
    }

    Result<void> checkpoint(const JournalVolume& volume, bool zero_out) override {
        // Zeroing rather than discarding: a discard need not make the blocks
        // read back as zeros, and the kernel's zeroing already uses a device's
        // write-zeroes (which may unmap) where the device has one.
        __u32 flags = zero_out ? EXT4_IOC_CHECKPOINT_FLAG_ZEROOUT : 0;
        if (retry_after_signal(-1, [&] { return ::ioctl(fd_of(volume.handle), EXT4_IOC_CHECKPOINT, &flags); }) != 0)
            return OsError::last();
        return ok();
    }

    void close_journal(JournalVolume& volume) override {
        if (volume.handle != NO_FILE) ::close(fd_of(volume.handle));
        volume.handle = NO_FILE;
    }
};

}  // namespace

JournalDisk& real_journal() {
    static PosixJournals journals;
    return journals;
}

}  // namespace quelm::os
