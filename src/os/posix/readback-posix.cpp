// Reading back an overwrite past the cache, and the old places of a file's
// data on the device under an ext4 or xfs volume (a loop device followed to
// its backing file).
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

#include "os/posix/util-posix.h"
#include "os/readback.h"

namespace quelm::os {
namespace {

using posix::Descriptor;
using posix::first_line;
using posix::retry_after_signal;

int fd_of(FileHandle file) { return static_cast<int>(file); }

constexpr long EXT4_MAGIC = 0xEF53;
constexpr long XFS_MAGIC = 0x58465342;

// The node in /dev of the block device `dev`, as the kernel names it.
std::string device_node(const std::string& sys) {
    std::ifstream in(sys + "/uevent");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("DEVNAME=")) return "/dev/" + line.substr(8);
    return {};
}

// Opens `path` for reading past its cache where its file system allows;
// a file in memory (tmpfs) has no cache apart from itself.
int open_uncached(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return fd;
}

// The device's content for reading: a loop device's backing file (with the
// offset of the device in it), else the block device node itself; each
// checked to be the one the kernel names, so that a name swapped meanwhile
// is not read in its place.
Result<FileHandle> open_device(dev_t dev, std::uint64_t& base) {
    const std::string sys = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    const std::string node = device_node(sys);
    if (node.empty()) return OsError::found(ErrorKind::NotFound);
    base = 0;
    if (::access((sys + "/loop").c_str(), F_OK) == 0) {
        const Descriptor loop(::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!loop.valid()) return OsError::last();
        loop_info64 info{};
        if (::ioctl(loop.get(), LOOP_GET_STATUS64, &info) != 0) return OsError::last();
        std::string backing = first_line(sys + "/loop/backing_file");
        if (backing.empty() || backing.ends_with(" (deleted)")) return OsError::found(ErrorKind::NotFound);
        Descriptor fd(open_uncached(backing));
        if (!fd.valid()) return OsError::last();
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) return OsError::last();
        if (st.st_ino != info.lo_inode || st.st_dev != info.lo_device) return OsError::found(ErrorKind::Changed);
        base = info.lo_offset;
        return FileHandle{fd.release()};
    }
    Descriptor fd(open_uncached(node));
    if (!fd.valid()) return OsError::last();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return OsError::last();
    if (!S_ISBLK(st.st_mode) || st.st_rdev != dev) return OsError::found(ErrorKind::Changed);
    return FileHandle{fd.release()};
}

// Extents whose bytes do not lie at a device offset of their own (yet).
constexpr std::uint32_t NOT_PLACED = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
                                     FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED |
                                     FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL;

Result<std::vector<PlacedRange>> placed_ranges(int fd, std::uint64_t size) {
    constexpr unsigned EXTENTS = 128;
    alignas(fiemap) unsigned char storage[sizeof(fiemap) + EXTENTS * sizeof(fiemap_extent)];
    std::vector<PlacedRange> ranges;
    std::uint64_t at = 0;
    while (at < size) {
        std::memset(storage, 0, sizeof storage);
        auto* map = reinterpret_cast<fiemap*>(storage);
        map->fm_start = at;
        map->fm_length = size - at;
        // Never FIEMAP_FLAG_SYNC: data still in the cache would be written to the
        // disk first, where the overwrite may then not reach it; such data has no
        // place yet (delayed allocation), and only the file is read back.
        map->fm_extent_count = EXTENTS;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return OsError::last();
        if (map->fm_mapped_extents == 0) break;
        bool last = false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & NOT_PLACED) return OsError::found(ErrorKind::Unexpected);
            ranges.push_back({e.fe_logical, e.fe_physical, e.fe_length});
            at = e.fe_logical + e.fe_length;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
        }
        if (last) break;
    }
    return ranges;
}

// btrfs: FIEMAP's addresses are the volume's logical ones. On a volume of
// one device whose data chunks hold one stripe or two copies on it (single,
// DUP), the chunk tree maps them to offsets on that device; its number
// (`rdev`) comes with them. Needs CAP_SYS_ADMIN for the tree search.
Result<void> btrfs_to_device(int fd, std::vector<PlacedRange>& ranges, dev_t& rdev) {
    btrfs_ioctl_fs_info_args fs{};
    if (::ioctl(fd, BTRFS_IOC_FS_INFO, &fs) != 0) return OsError::last();
    if (fs.num_devices != 1) return OsError::found(ErrorKind::Unexpected);
    btrfs_ioctl_dev_info_args dev{};
    dev.devid = fs.max_id;
    if (::ioctl(fd, BTRFS_IOC_DEV_INFO, &dev) != 0) return OsError::last();
    struct stat node;
    if (::stat(reinterpret_cast<const char*>(dev.path), &node) != 0) return OsError::last();
    if (!S_ISBLK(node.st_mode)) return OsError::found(ErrorKind::Unexpected);
    rdev = node.st_rdev;

    struct Chunk {
        std::uint64_t logical, length, physical;
    };
    std::vector<Chunk> chunks;
    btrfs_ioctl_search_args search{};
    btrfs_ioctl_search_key& key = search.key;
    key.tree_id = BTRFS_CHUNK_TREE_OBJECTID;
    key.min_objectid = key.max_objectid = BTRFS_FIRST_CHUNK_TREE_OBJECTID;
    key.min_type = key.max_type = BTRFS_CHUNK_ITEM_KEY;
    key.max_offset = ~0ULL;
    key.max_transid = ~0ULL;
    for (;;) {
        key.nr_items = 4096;
        if (::ioctl(fd, BTRFS_IOC_TREE_SEARCH, &search) != 0) return OsError::last();
        if (key.nr_items == 0) break;
        std::size_t at = 0;
        std::uint64_t last = 0;
        for (std::uint32_t i = 0; i < key.nr_items; ++i) {
            btrfs_ioctl_search_header head;
            std::memcpy(&head, search.buf + at, sizeof head);
            at += sizeof head;
            last = head.offset;
            if (head.type == BTRFS_CHUNK_ITEM_KEY && head.len >= sizeof(btrfs_chunk)) {
                btrfs_chunk chunk;
                std::memcpy(&chunk, search.buf + at, sizeof chunk);
                const std::uint64_t spread = BTRFS_BLOCK_GROUP_PROFILE_MASK & ~std::uint64_t(BTRFS_BLOCK_GROUP_DUP);
                if ((chunk.type & BTRFS_BLOCK_GROUP_DATA) && (chunk.type & spread) == 0)
                    chunks.push_back({head.offset, chunk.length, chunk.stripe.offset});
            }
            at += head.len;
        }
        if (last == ~0ULL) break;
        key.min_offset = last + 1;
    }
    for (PlacedRange& r : ranges) {
        const auto in = std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) {
            return r.device_offset >= c.logical && r.device_offset + r.length <= c.logical + c.length;
        });
        if (in == chunks.end()) return OsError::found(ErrorKind::Unexpected);
        r.device_offset = in->physical + (r.device_offset - in->logical);
    }
    return os::ok();
}

class RealReadBack final : public ReadBackDisk {
public:
    Result<OldPlaces> old_places(FileHandle file, std::uint64_t size) override {
        const int fd = fd_of(file);
        struct statfs fs;
        if (::fstatfs(fd, &fs) != 0) return OsError::last();
        // Elsewhere the addresses FIEMAP gives are not offsets on a device (FUSE, network).
        const bool btrfs = fs.f_type == long(BTRFS_SUPER_MAGIC);
        if (fs.f_type != EXT4_MAGIC && fs.f_type != XFS_MAGIC && !btrfs) return OsError::found(ErrorKind::Unexpected);
        struct stat st;
        if (::fstat(fd, &st) != 0) return OsError::last();
        // A device this process may not read is not asked again for each of its files.
        if (std::uint64_t(st.st_dev) + 1 == refused_.load()) return OsError::from_code(EACCES);
        Result<std::vector<PlacedRange>> ranges = placed_ranges(fd, size);
        if (!ranges) return ranges.error();
        dev_t rdev = st.st_dev;
        if (btrfs) {
            if (Result<void> mapped = btrfs_to_device(fd, *ranges, rdev); !mapped) return mapped.error();
        }
        std::uint64_t base = 0;
        Result<FileHandle> device = open_device(rdev, base);
        if (!device) {
            if (device.error().kind == ErrorKind::PermissionDenied) refused_.store(std::uint64_t(st.st_dev) + 1);
            return device.error();
        }
        for (PlacedRange& r : *ranges) r.device_offset += base;
        return OldPlaces{*device, std::move(*ranges)};
    }

    Result<void, NoReadBack> read_past_cache(FileHandle file) override {
        const int flags = ::fcntl(fd_of(file), F_GETFL);
        if (flags == -1 || (flags & O_ACCMODE) == O_WRONLY) return NoReadBack::NotReadable;
        if (::fcntl(fd_of(file), F_SETFL, flags | O_DIRECT) != 0) return NoReadBack::CacheNotPassed;
        return os::ok();
    }

    Result<std::size_t> read_at(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t size) override {
        const ssize_t n = retry_after_signal(ssize_t(-1), ::pread, fd_of(handle), buffer, size, off_t(offset));
        if (n < 0) return OsError::last();
        return std::size_t(n);
    }

    void close_device(FileHandle device) override {
        if (device != NO_FILE) ::close(fd_of(device));
    }

private:
    std::atomic<std::uint64_t> refused_{0};  // the volume whose device was refused, plus one; 0: none
};

}  // namespace

ReadBackDisk& real_read_back() {
    static RealReadBack disk;
    return disk;
}

}  // namespace quelm::os
