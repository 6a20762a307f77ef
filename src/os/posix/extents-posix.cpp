// The allocated extents of an open file, as FIEMAP reports them.
#include "os/posix/extents-posix.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

namespace quelm::os::posix {
namespace {

// Whether the extents FIEMAP gave include data not yet on the disk.
bool reports_cached(const fiemap& map) {
    for (unsigned i = 0; i < map.fm_mapped_extents; ++i)
        if (map.fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC) return true;
    return false;
}

}  // namespace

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
        // Data still in the cache is asked for as it is: where the file
        // system reports it (as delayed allocation) it is overwritten in the
        // cache and the old content never reaches the disk (on copy-on-write
        // it would stay there). Where the first answer shows no such range,
        // the cache may be holding data the file system does not report: it
        // is then written out first, so that its blocks are counted. Later
        // calls come after our own writes, which change no allocation.
        const bool first = from == 0 && at == 0;
        map->fm_extent_count = EXTENTS;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return OsError::last();
        if (first && !reports_cached(*map)) {
            std::memset(storage, 0, sizeof storage);
            map->fm_start = at;
            map->fm_length = size - at;
            map->fm_flags = FIEMAP_FLAG_SYNC;
            map->fm_extent_count = EXTENTS;
            if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return OsError::last();
        }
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

}  // namespace quelm::os::posix
