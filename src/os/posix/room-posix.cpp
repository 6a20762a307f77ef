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

// The ranges are known where FIEMAP or SEEK_DATA answers for the file (the
// same two the overwrite asks); st_blocks counts in 512-byte units.
std::optional<OverwriteRoom> overwrite_room(int fd) {
    struct stat st;
    struct statvfs vfs;
    if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &vfs) != 0) return std::nullopt;
    OverwriteRoom room;
    room.allocated = std::uint64_t(st.st_blocks) * 512;
    room.free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    fiemap map{};
    map.fm_length = FIEMAP_MAX_OFFSET;
    room.ranges_known = ::ioctl(fd, FS_IOC_FIEMAP, &map) == 0 || ::lseek(fd, 0, SEEK_DATA) >= 0 || errno == ENXIO;
    return room;
}

}  // namespace quelm::os::posix
