// The medium under a volume: the file system's kind from fstatfs on a handle
// of the item, the mount from the mount table by the handle's device, the
// block devices underneath from /sys, and loop devices followed to the file
// system that holds their backing file.
#include "os/posix/medium-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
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

// The medium under the open item `fd` (known by `path`), its volume named by
// its mount point; a loop device underneath adds what holds its backing file.
Medium medium_of_handle(int fd, const std::string& path, const std::vector<Mount>& mounts, int depth) {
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
    const BlockFacts block = block_facts(mount->major, mount->minor);
    if (block.encrypted) return {};
    // A run by this process zeroes the journal of the volumes it deletes on;
    // one beneath a loop device is never among them.
    if (journal_holds_contents(*mount) &&
        (depth > 0 || real_journal().access(mount->point, st.st_dev) != JournalAccess::Clearable))
        return noted(MediumKind::Journalled, mount->type);

    // A file system in a file: the file system that holds the file decides too.
    if (block.backing_unknown || depth >= MAX_DEPTH) return unknown(mount->point);
    for (const std::string& backing : block.backing_files) {
        const Descriptor file(open_path(backing, 0));
        if (!file.valid()) return unknown(mount->point);
        const Medium below = medium_of_handle(file.get(), backing, mounts, depth + 1);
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
Medium medium_of(const PathString& path) {
    const std::vector<Mount> mounts = read_mounts();
    const Descriptor item(open_item_or_folder(path));
    if (!item.valid() || mounts.empty()) {
        const std::optional<Mount> mount = mount_of(0, path, mounts);
        return unknown(mount ? mount->point : parent_path(path).value_or(path));
    }
    Medium medium = medium_of_handle(item.get(), path, mounts, 0);
    struct statfs sf;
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
