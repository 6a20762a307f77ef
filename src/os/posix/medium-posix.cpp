// The medium under a volume: the file system's kind from fstatfs on a handle
// of the item, the mount from the mount table by the handle's device, the
// block devices underneath from /sys, and loop devices followed to the file
// system that holds their backing file.
#include "os/posix/medium-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <endian.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "os/journal.h"
#include "os/path.h"
#include "os/posix/util-posix.h"

namespace quelm::os::posix {
namespace {

// statfs magic numbers of the file systems that never overwrite in place.
constexpr long BTRFS_MAGIC = 0x9123683E;
constexpr long BCACHEFS_MAGIC = 0xca451a4e;
constexpr long ZFS_MAGIC = 0x2fc12fc1;
constexpr long OVERLAYFS_MAGIC = 0x794c7630;
constexpr long NILFS2_MAGIC = 0x3434;
constexpr long F2FS_MAGIC = 0xF2F52010;
// A rewritten attribute value lands in new blocks, the old ones are freed unwritten.
constexpr long XFS_MAGIC = 0x58465342;
constexpr long EXT4_MAGIC = 0xEF53;
// Every FUSE file system: what lies under it is told by its source alone.
constexpr long FUSE_MAGIC = 0x65735546;
constexpr long MSDOS_MAGIC = 0x4d44;
constexpr long EXFAT_MAGIC = 0x2011BAB0;

// ext4's superblock: where it lies, its magic, and the incompatible features
// that keep a file's data apart from its blocks.
constexpr off_t EXT4_SUPERBLOCK = 1024;
constexpr std::size_t EXT4_MAGIC_AT = 0x38, EXT4_INCOMPAT_AT = 0x60;
constexpr std::uint32_t EXT4_FEATURE_INCOMPAT_EA_INODE = 0x400, EXT4_FEATURE_INCOMPAT_INLINE_DATA = 0x8000;
// The inode flag of a file whose content lives in the inode.
constexpr unsigned EXT4_INLINE_DATA_FL = 0x10000000;
// ntfs-3g's attribute word of a file, big-endian; its compressed bit.
constexpr const char* NTFS_ATTRIB = "system.ntfs_attrib_be";
constexpr std::uint32_t NTFS_COMPRESSED = 0x800;

// Loop devices on loop files on ...: deeper than this is not followed.
constexpr int MAX_DEPTH = 8;



// The names in a folder but "." and ".."; none when it cannot be listed.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    const DirStream stream(::opendir(dir.c_str()));
    if (!stream.valid()) return names;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    return names;
}

// Opens `path` as a handle for fstat and fstatfs, never following a final
// link. A path the system will not take whole (longer than PATH_MAX) is
// opened one folder at a time. -1 where it cannot be opened.
int open_path(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | flags);
    if (fd >= 0 || errno != ENAMETOOLONG || path.empty() || path[0] != '/') return fd;
    int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t begin = 1;
    while (at >= 0 && begin < path.size()) {
        std::size_t end = path.find('/', begin);
        const bool last = end == std::string::npos;
        if (last) end = path.size();
        const std::string part = path.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty()) continue;
        const int next = ::openat(at, part.c_str(), O_PATH | O_CLOEXEC | (last ? flags : O_DIRECTORY));
        ::close(at);
        at = next;
    }
    return at;
}

// A handle of the item itself, else of the folder it is in (which is on the
// same volume, as the walk never crosses into another).
// -1 where neither can be opened.
int open_item_or_folder(const PathString& path) {
    const int item = open_path(path, O_NOFOLLOW);
    if (item >= 0) return item;
    if (const std::optional<PathString> parent = parent_path(path); parent && !parent->empty())
        return open_path(*parent, O_DIRECTORY);
    return -1;
}

// The mount of the device `dev`, where several share it the one whose point
// holds `path` (else the last mounted); else (a btrfs subvolume has a device number of its own that the table does
// not show) the mount whose point is the longest prefix of `path`.
std::optional<Mount> mount_of(dev_t dev, const std::string& path, const std::vector<Mount>& mounts) {
    std::optional<Mount> by_device, by_path;
    bool device_holds = false;
    for (const Mount& mount : mounts) {
        const std::string& point = mount.point;
        const bool holds = point == "/" || path == point || path.starts_with(point + "/");
        // Of the mounts of the device (bind mounts too), the one the path lies in.
        if (mount.device_known && makedev(mount.major, mount.minor) == dev && (holds || !device_holds)) {
            if (!holds || !by_device || !device_holds || point.size() >= by_device->point.size()) by_device = mount;
            device_holds = device_holds || holds;
        }
        if (holds && (!by_path || point.size() >= by_path->point.size())) by_path = mount;
    }
    if (by_device) return by_device;
    return by_path;
}

// What the block device `major:minor` rests on, followed through partitions
// and device-mapper targets to the disks and loop devices underneath.
struct BlockFacts {
    bool known = false;        // a disk was reached and its queue read
    bool solid_state = false;  // some disk underneath does not rotate
    bool encrypted = false;    // every way down passes through dm-crypt
    std::vector<std::string> backing_files;  // of the loop devices underneath
    bool backing_unknown = false;            // a loop device whose backing file could not be read
};

BlockFacts block_facts(unsigned major, unsigned minor, int depth = 0) {
    BlockFacts facts;
    if (depth > MAX_DEPTH) return facts;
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
    if (::access((dir + "/loop").c_str(), F_OK) == 0) {
        // The kernel marks a backing file that has lost its name.
        std::string backing = first_line(dir + "/loop/backing_file");
        if (backing.ends_with(" (deleted)")) backing.clear();
        facts.known = true;
        if (backing.empty())
            facts.backing_unknown = true;
        else
            facts.backing_files.push_back(backing);
        return facts;
    }
    bool any = false, all_encrypted = true, all_known = true;
    for (const std::string& slave : names_in(dir + "/slaves")) {
        unsigned smajor = 0, sminor = 0;
        const std::string dev = first_line(dir + "/slaves/" + slave + "/dev");
        if (std::sscanf(dev.c_str(), "%u:%u", &smajor, &sminor) != 2) {
            all_known = false;
            continue;
        }
        BlockFacts below = block_facts(smajor, sminor, depth + 1);
        any = true;
        all_known = all_known && below.known;
        all_encrypted = all_encrypted && below.encrypted;
        facts.solid_state = facts.solid_state || below.solid_state;
        facts.backing_unknown = facts.backing_unknown || below.backing_unknown;
        for (std::string& file : below.backing_files) facts.backing_files.push_back(std::move(file));
    }
    if (any) {
        facts.known = all_known;
        facts.encrypted = all_known && all_encrypted;
        return facts;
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

Medium unknown(PathString volume) { return Medium{MediumKind::Unknown, {}, std::move(volume)}; }

// The first `size` bytes at `offset` of the device or image `source`; empty where it cannot be read.
std::string head_of(const std::string& source, off_t offset, std::size_t size) {
    if (source.empty() || source[0] != '/') return {};
    const Descriptor fd(retry_after_signal(-1, [&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!fd.valid()) return {};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return {};
    std::string bytes(size, '\0');
    const ssize_t got = ::pread(fd.get(), bytes.data(), size, offset);
    if (got != static_cast<ssize_t>(size)) return {};
    return bytes;
}

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether single files of the ext4 volume on `source` may keep data apart:
// its superblock shows inline data or attribute inodes, or cannot be read.
bool ext4_stores_apart(const std::string& source) {
    const std::string sb = head_of(source, EXT4_SUPERBLOCK, 1024);
    if (sb.empty() || little_endian(sb, EXT4_MAGIC_AT, 2) != 0xEF53) return true;
    const std::uint32_t incompat = little_endian(sb, EXT4_INCOMPAT_AT, 4);
    return (incompat & (EXT4_FEATURE_INCOMPAT_EA_INODE | EXT4_FEATURE_INCOMPAT_INLINE_DATA)) != 0;
}

// The file system in the boot sector of `source` whose folders keep removed
// names readable: "FAT" (FAT12/16/32, exFAT), "NTFS"; empty where it is none of them or cannot be read.
std::string names_kept_by_boot_sector(const std::string& source) {
    const std::string boot = head_of(source, 0, 512);
    if (boot.empty()) return {};
    if (boot.compare(3, 8, "NTFS    ") == 0) return "NTFS";
    if (boot.compare(3, 8, "EXFAT   ") == 0 || boot.compare(82, 5, "FAT32") == 0 || boot.compare(54, 3, "FAT") == 0)
        return "FAT";
    return {};
}

// What a removal leaves of names and single files on the volume `mount`,
// whose file system statfs names `type`.
void note_names_and_files(Medium& medium, const Mount& mount, long type, dev_t dev) {
    if (type == MSDOS_MAGIC || type == EXFAT_MAGIC || mount.type == "vfat" || mount.type == "msdos" ||
        mount.type == "exfat" || mount.type == "fuse.fusefat" || mount.type.starts_with("fuse.exfat")) {
        medium.names_kept = "FAT";
    } else if (type == FUSE_MAGIC) {
        medium.names_kept = names_kept_by_boot_sector(mount.source);
        // Only ntfs-3g keeps a file compressed where the overwrite does not reach.
        medium.asks_per_file = medium.names_kept == "NTFS";
    } else if (type == EXT4_MAGIC && mount.type == "ext4") {
        const JournalAccess journal = real_journal().access(mount.point, dev);
        medium.journal_clearable = journal == JournalAccess::Clearable;
        medium.attributes_journalled = journal == JournalAccess::NeedsRoot || journal == JournalAccess::Unsupported;
        medium.asks_per_file = medium.attributes_journalled || ext4_stores_apart(mount.source);
        medium.contents_journalled = journal_holds_contents(mount);
    }
}

// The medium under the open item `fd` (known by `path`), its volume named by
// its mount point; a loop device underneath adds what holds its backing file.
Medium medium_of_handle(int fd, const std::string& path, const std::vector<Mount>& mounts, JournalDisk& journal,
                        int depth) {
    struct stat st;
    struct statfs sf;
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &sf) != 0) {
        const std::optional<Mount> mount = mount_of(0, path, mounts);
        return unknown(mount ? mount->point : path);
    }
    // An overlay shows its files under the devices of their layers: only its own mount point names it.
    const bool overlay = static_cast<long>(sf.f_type) == OVERLAYFS_MAGIC;
    const std::optional<Mount> mount = mount_of(overlay ? 0 : st.st_dev, path, mounts);
    if (!mount) return unknown(path);
    const auto noted = [&](MediumKind kind, std::string file_system) {
        return Medium{kind, std::move(file_system), mount->point};
    };

    switch (static_cast<long>(sf.f_type)) {
        case BTRFS_MAGIC: return noted(MediumKind::CopyOnWrite, "btrfs");
        case BCACHEFS_MAGIC: return noted(MediumKind::CopyOnWrite, "bcachefs");
        case ZFS_MAGIC: return noted(MediumKind::CopyOnWrite, "zfs");
        case NILFS2_MAGIC: return noted(MediumKind::LogStructured, "nilfs2");
        case F2FS_MAGIC: return noted(MediumKind::LogStructured, "f2fs");
        case OVERLAYFS_MAGIC: return noted(MediumKind::Overlay, "overlay");
        default: break;
    }
    if (!mount->device_known) return unknown(mount->point);
    unsigned major_under = mount->major, minor_under = mount->minor;
    // FUSE served from a file is judged like a loop device over that file,
    // served from a block device like that device (fuseblk's own number is
    // the device's already); anything else (an overlay, a network, a
    // passthrough over a folder) cannot be told.
    if (static_cast<long>(sf.f_type) == FUSE_MAGIC && mount->type != "fuseblk") {
        if (depth >= MAX_DEPTH) return unknown(mount->point);
        const Descriptor source(mount->source.starts_with("/") ? open_path(mount->source, 0) : -1);
        struct stat under;
        if (!source.valid() || ::fstat(source.get(), &under) != 0) return unknown(mount->point);
        if (S_ISREG(under.st_mode)) {
            const Medium below = medium_of_handle(source.get(), mount->source, mounts, journal, depth + 1);
            if (below.kind != MediumKind::InPlace) return noted(below.kind, below.file_system);
            return {};
        }
        if (!S_ISBLK(under.st_mode)) return unknown(mount->point);
        major_under = major(under.st_rdev);
        minor_under = minor(under.st_rdev);
    }
    const BlockFacts block = block_facts(major_under, minor_under);
    if (block.encrypted) return {};
    // A run by this process zeroes the journal of the volumes it deletes on;
    // one beneath a loop device is never among them.
    if (journal_holds_contents(*mount) &&
        (depth > 0 || journal.access(mount->point, st.st_dev) != JournalAccess::Clearable))
        return noted(MediumKind::Journalled, mount->type);

    // A file system in a file: the file system that holds the file decides too.
    if (block.backing_unknown || depth >= MAX_DEPTH) return unknown(mount->point);
    for (const std::string& backing : block.backing_files) {
        const Descriptor file(open_path(backing, 0));
        if (!file.valid()) return unknown(mount->point);
        const Medium below = medium_of_handle(file.get(), backing, mounts, journal, depth + 1);
        if (below.kind != MediumKind::InPlace) return noted(below.kind, below.file_system);
    }
    if (block.known && block.solid_state) return noted(MediumKind::SolidState, {});
    return {};
}

}  // namespace

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

PathString mount_point_of(const PathString& path, std::uint64_t volume) {
    const std::optional<Mount> mount = mount_of(static_cast<dev_t>(volume), path, read_mounts());
    return mount ? mount->point : path;
}

bool journal_holds_contents(const Mount& mount) {
    const bool ext = mount.type == "ext3" || mount.type == "ext4";
    return ext && mount_option(mount.options, "data") == std::string("journal");
}

// One handle, one fstatfs, one reading of the mount table, a few files under
// /sys: planning asks once per volume.
Medium medium_of(const PathString& path, JournalDisk& journal) {
    const std::vector<Mount> mounts = read_mounts();
    const Descriptor item(open_item_or_folder(path));
    if (!item.valid() || mounts.empty()) {
        const std::optional<Mount> mount = mount_of(0, path, mounts);
        return unknown(mount ? mount->point : parent_path(path).value_or(path));
    }
    Medium medium = medium_of_handle(item.get(), path, mounts, journal, 0);
    struct statfs sf;
    struct stat st;
    if (::fstatfs(item.get(), &sf) == 0 && ::fstat(item.get(), &st) == 0 &&
        static_cast<long>(sf.f_type) != OVERLAYFS_MAGIC) {
        if (const std::optional<Mount> mount = mount_of(st.st_dev, path, mounts)) {
            note_names_and_files(medium, *mount, static_cast<long>(sf.f_type), st.st_dev);
            if (medium.volume.empty()) medium.volume = mount->point;
        }
    }
    if (::fstatfs(item.get(), &sf) == 0 && static_cast<long>(sf.f_type) == XFS_MAGIC) {
        medium.keeps_attribute_values = true;
        if (medium.file_system.empty()) medium.file_system = "xfs";
        if (medium.volume.empty()) {
            struct stat st;
            const std::optional<Mount> mount = mount_of(::fstat(item.get(), &st) == 0 ? st.st_dev : 0, path, mounts);
            medium.volume = mount ? mount->point : path;
        }
    }
    return medium;
}

FileStorage storage_of(const PathString& path, const struct stat& st, long fs_type, std::size_t block_size) {
    FileStorage storage;
    if (fs_type == FUSE_MAGIC) {
        std::uint32_t attrib = 0;
        const ssize_t got = ::lgetxattr(path.c_str(), NTFS_ATTRIB, &attrib, sizeof attrib);
        storage.compressed = got != sizeof attrib || (be32toh(attrib) & NTFS_COMPRESSED) != 0;
        return storage;
    }
    if (fs_type != EXT4_MAGIC || !S_ISREG(st.st_mode)) return storage;
    // Content in the inode takes no block of its own: only such files are opened to ask.
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < block_size) {
        const Descriptor fd(retry_after_signal(
            -1, [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
        unsigned flags = 0;
        storage.inline_data = !fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0 ||
                              (flags & EXT4_INLINE_DATA_FL) != 0;
    }
    // Values that do not fit in the inode and one attribute block go to
    // inodes of their own; so may a single value near a block's size.
    std::string list(4096, '\0');
    ssize_t got = ::llistxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        list.resize(size > 0 ? std::size_t(size) : 0);
        got = size > 0 ? ::llistxattr(path.c_str(), list.data(), list.size()) : size;
    }
    if (got < 0) {
        storage.attribute_inode = storage.attributes = errno != ENOTSUP;
        return storage;
    }
    const std::size_t block = block_size > 0 ? block_size : 4096;
    std::size_t total = 0;
    for (std::size_t at = 0; at < std::size_t(got);) {
        std::size_t end = list.find('\0', at);
        if (end == std::string::npos) end = std::size_t(got);
        const std::string name = list.substr(at, end - at);
        at = end + 1;
        const ssize_t value = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (value < 0) continue;
        storage.attributes = storage.attributes || name.starts_with("user.") || name.starts_with("trusted.");
        // Each entry's header and name take room besides the value.
        total += std::size_t(value) + name.size() + 16;
        if (std::size_t(value) > block - 128) storage.attribute_inode = true;
    }
    if (total > block) storage.attribute_inode = true;
    return storage;
}

bool in_lower_layer(const PathString& path) {
    std::optional<Mount> overlay;
    for (const Mount& mount : read_mounts()) {
        const std::string& point = mount.point;
        const bool holds = point == "/" || path.starts_with(point + "/");
        if (holds && (!overlay || point.size() >= overlay->point.size())) overlay = mount;
    }
    if (!overlay || overlay->type != "overlay") return false;
    // Without an upper folder every layer is read-only.
    const std::optional<std::string> upper = mount_option(overlay->options, "upperdir");
    if (!upper || upper->empty()) return true;
    const std::string rest = overlay->point == "/" ? path : path.substr(overlay->point.size());
    const std::string copy = *upper + rest;
    struct stat st;
    if (::lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // A copy made of the metadata alone still reads its data from below.
    if (::lgetxattr(copy.c_str(), "trusted.overlay.metacopy", nullptr, 0) >= 0) return true;
    return false;
}

}  // namespace quelm::os::posix
