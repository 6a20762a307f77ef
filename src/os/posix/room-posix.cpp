// What overwriting a whole file would take from its volume (Linux).
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/util-posix.h"

namespace quelm::os::posix {

// The ranges are known where FIEMAP answers for the file, or SEEK_DATA
// does and tells a hole where the allocation falls short of the size (the
// kernel's generic SEEK_DATA, which FUSE file systems fall back on, calls
// every byte data). st_blocks counts in 512-byte units.
std::optional<OverwriteRoom> overwrite_room(int fd) {
    struct stat st;
    struct statvfs vfs;
    if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &vfs) != 0) return std::nullopt;
    OverwriteRoom room;
    room.allocated = std::uint64_t(st.st_blocks) * 512;
    room.free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    fiemap map{};
    map.fm_length = FIEMAP_MAX_OFFSET;
    if (::ioctl(fd, FS_IOC_FIEMAP, &map) == 0) {
        room.ranges_known = true;
    } else if (room.allocated >= std::uint64_t(st.st_size)) {
        room.ranges_known = ::lseek(fd, 0, SEEK_DATA) >= 0 || errno == ENXIO;
    } else {
        const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
        room.ranges_known = hole >= 0 && hole < st.st_size;
    }
    return room;
}

}  // namespace quelm::os::posix
