// What the user is told where an overwrite cannot reach the old bytes, read
// back from the raw blocks of loop-mounted images: wherever a marker written
// into a file survives, a note came before the question and the report did
// not call it securely deleted. And what the overwrite reaches beyond the
// content: extended attributes; and what it must not do: copy a file up from
// an overlay's lower layer, or leave the user thinking a file whose name
// stayed still holds its content.
#include <fcntl.h>
#include <limits.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <endian.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "lang/reason.h"
#include "os/fs.h"
#include "support/child.h"
#include "support/posix/root.h"
#include "support/temp_dir.h"
#include "wipe/disk_image-posix.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {


// The output of a shell command.
std::string output_of(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// How often `marker` occurs in `bytes` within [from, to) of it, and outside.
struct Found {
    int inside = 0, outside = 0;
};
Found count_marker(const std::string& bytes, const std::string& marker, std::uint64_t from = 0, std::uint64_t to = 0) {
    Found found;
    for (std::size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
        ++(at >= from && at < to ? found.inside : found.outside);
    return found;
}

const std::string PROMPT = "Type \xe2\x80\x9cyes\xe2\x80\x9d to delete";

// Whether some process holds `path` open (a FUSE server goes on writing
// its image for a moment after its volume was unmounted).
bool held_open(const fs::path& path) {
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        std::error_code fd_ec;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec) == path) return true;
        }
    }
    return false;
}

// A mount of something other than a plain image (an overlay, a FUSE volume),
// undone at the end; a FUSE server's image is waited for (5 s at most) until
// the server has let go of it.
struct Mounted {
    fs::path point;
    fs::path served_from;
    explicit Mounted(fs::path at, fs::path image = {}) : point(std::move(at)), served_from(std::move(image)) {}
    ~Mounted() {
        std::system(("umount " + point.string() + " 2>/dev/null").c_str());
        for (int i = 0; i < 100 && !served_from.empty() && held_open(served_from); ++i) ::usleep(50'000);
    }
};

// One row's volumes, the target handed to the program and the images whose
// raw bytes are searched afterwards.
struct Scene {
    std::vector<std::unique_ptr<Ext4Image>> images;  // outermost first
    std::vector<std::unique_ptr<Mounted>> mounts;    // unmounted before the images
    fs::path target;
    std::string marker;
    std::vector<fs::path> scanned;  // raw images searched for the marker
    std::string note;               // the note's kind as it must be shown where the marker survives
    // The whole note where it is not the one about old content, and what the
    // report then counts apart instead of "old content may remain on the medium".
    std::string note_line, counted;
    std::vector<fs::path> more_targets;  // handed to the program after `target`
    bool utf16 = false;                  // the marker is searched for as UTF-16 (names on FAT and NTFS)
    bool as_user = false;                // the program runs without the capability to clear a journal
};

struct RawCase {
    const char* name;
    std::vector<const char*> tools;
    std::function<void(Scene&, const fs::path& dir)> build;
    // Checks of the row beyond the implication (nullptr: none).
    std::function<void(const Scene&, const test::ChildResult&, const std::vector<int>& before,
                       const std::vector<int>& after)>
        also;
};

void PrintTo(const RawCase& row, std::ostream* out) { *out << row.name; }

// `text` as UTF-16LE, as FAT's long names, exFAT and NTFS store names.
std::string utf16(const std::string& text) {
    std::string out;
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

// A loop device over an image file (a FUSE driver that wants a block device), detached at the end.
struct LoopDevice {
    std::string device;
    explicit LoopDevice(const fs::path& image) {
        device = output_of("losetup -f --show " + image.string());
        while (!device.empty() && device.back() == '\n') device.pop_back();
    }
    ~LoopDevice() {
        if (!device.empty()) std::system(("losetup -d " + device + " 2>/dev/null").c_str());
    }
};

// An image file of `size` made by `mkfs` (which gets the path last), in `dir`.
fs::path image_file(const fs::path& dir, const std::string& name, const std::string& mkfs,
                    const std::string& size = "48M") {
    const fs::path image = dir / name;
    shell("truncate -s " + size + " " + image.string() + " && " + mkfs + " " + image.string() + " >/dev/null 2>&1");
    return image;
}

// Mounts `image` with the FUSE command `mount` (which gets image and point last) at dir/name.
fs::path fuse_mount(Scene& s, const fs::path& dir, const std::string& name, const std::string& mount,
                    const std::string& image) {
    const fs::path point = dir / name;
    fs::create_directory(point);
    shell(mount + " " + image + " " + point.string());
    s.mounts.push_back(std::make_unique<Mounted>(point, image.starts_with("/") ? fs::path(image) : fs::path()));
    return point;
}

constexpr const char* FAT_NAMES = "deleted names stay readable in this volume's folders";
constexpr const char* NAMES_COUNTED = "names stay readable on the medium";
const std::string UNKNOWN_NOTE = "could not tell how this volume stores data";

// The files in the folder `s.target` handed to the program instead of the
// folder, where the folder's own names are not what the row is about.
void files_as_targets(Scene& s) {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(s.target)) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    s.target = files.front();
    s.more_targets.assign(files.begin() + 1, files.end());
}

// Twenty long names holding the marker (five characters, so that no long-name
// entry splits it) in `folder`, content without it.
void named_files(const fs::path& folder, const std::string& marker, std::vector<fs::path>* made = nullptr) {
    fs::create_directories(folder);
    for (int i = 0; i < 20; ++i) {
        const fs::path file = folder / (marker + "-a-long-file-name-number-" + std::to_string(i) + ".txt");
        test::write_file(file, "x");
        if (made) made->push_back(file);
    }
}

// A FAT32 or exFAT (FUSE) volume on an image in `dir` whose names the row
// deletes: the files of a folder that stays, or a whole tree.
void fat_names(Scene& s, const fs::path& dir, bool exfat, bool tree, std::vector<std::unique_ptr<LoopDevice>>& loops) {
    fs::path point;
    if (exfat) {
        const fs::path image = image_file(dir, "exfat.img", "mkfs.exfat");
        loops.push_back(std::make_unique<LoopDevice>(image));
        point = fuse_mount(s, dir, "fat", "mount.exfat-fuse", loops.back()->device);
        s.scanned = {image};
    } else {
        const fs::path image = image_file(dir, "fat.img", "mkfs.vfat -F 32");
        point = fuse_mount(s, dir, "fat", "fusefat -o rw+", image.string());
        s.scanned = {image};
    }
    s.marker = utf16(tree ? "QtReE" : "QsTaY");
    s.utf16 = true;
    s.note_line = FAT_NAMES + std::string(" (FAT)");
    // fusefat's image cannot be found from the mount: its content is unknown, which is counted first.
    s.counted = exfat ? NAMES_COUNTED : "old content may remain on the medium";
    std::vector<fs::path> files;
    named_files(point / "stays", tree ? "QtReE" : "QsTaY", &files);
    if (tree) {
        s.target = point / "stays";
        return;
    }
    s.target = files.front();
    s.more_targets.assign(files.begin() + 1, files.end());
}

// Folders of 200-character names down to `depth`, made one level at a time
// (no path of that length can be handed to the system whole), and a file in
// the deepest whose path is longer than PATH_MAX.
void deep_file(const fs::path& top, const std::string& content) {
    // Closed on every way out: a descriptor left open keeps the volume busy.
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } at{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(at.fd, 0);
    std::size_t length = top.string().size();
    for (char c = 'a'; length + 201 <= PATH_MAX - 40; ++c) {
        const std::string name(200, c);
        ASSERT_EQ(::mkdirat(at.fd, name.c_str(), 0755), 0);
        const int next = ::openat(at.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        ::close(at.fd);
        at.fd = next;
        length += 201;
    }
    const std::string name(255, 'f');
    ASSERT_GT(length + 1 + name.size(), std::size_t(PATH_MAX)) << "the file's path must be too long to open";
    const Fd file{::openat(at.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    ASSERT_GE(file.fd, 0);
    ASSERT_EQ(::write(file.fd, content.data(), content.size()), ssize_t(content.size()));
}

const std::vector<RawCase>& raw_cases() {
    static const std::vector<RawCase> rows = {
        {"btrfs_unopenable_first_entry",
         {"mkfs.btrfs"},
         [](Scene& s, const fs::path&) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.btrfs -q -f", "loop", "160M"));
             s.target = s.images[0]->mount / "set";
             fs::create_directory(s.target);
             s.marker = "QRAWdeep-";
             deep_file(s.target, records("QRAWdeep", 20000));
             s.scanned = {s.images[0]->image};
             s.note = "copy-on-write file system (btrfs)";
         },
         nullptr},
        {"ext4_on_a_loop_file_on_btrfs",
         {"mkfs.btrfs"},
         [](Scene& s, const fs::path& dir) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.btrfs -q -f", "loop", "200M"));
             // The inner image lies in the btrfs volume: every write to it is a write to btrfs.
             const fs::path image = s.images[0]->mount / "inner.img";
             shell("truncate -s 64M " + image.string() + " && mkfs.ext4 -q -F " + image.string() + " >/dev/null");
             const fs::path point = dir / "inner";
             fs::create_directory(point);
             shell("mount -o loop " + image.string() + " " + point.string());
             s.mounts.push_back(std::make_unique<Mounted>(point));
             s.target = point / "set";
             fs::create_directory(s.target);
             test::write_file(s.target / "a.bin", records("QRAWloop", 20000));
             s.marker = "QRAWloop-";
             s.scanned = {s.images[0]->image};
             s.note = "copy-on-write file system (btrfs)";
         },
         nullptr},
        {"ext4_data_journal",
         {"mkfs.ext4"},
         [](Scene& s, const fs::path&) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.ext4 -q -F", "loop,data=journal", "96M"));
             s.target = s.images[0]->mount / "set";
             fs::create_directory(s.target);
             test::write_file(s.target / "a.bin", records("QRAWjournal", 20000));
             s.marker = "QRAWjournal-";
             s.scanned = {s.images[0]->image};
             s.note = "file system that journals file contents (ext4, data=journal)";
         },
         nullptr},
        {"overlay_lower_only_file",
         {"mkfs.ext4"},
         [](Scene& s, const fs::path& dir) {
             // Each layer on a volume of its own: the copy an open for writing makes would show on the upper one.
             s.images.push_back(std::make_unique<Ext4Image>());
             s.images.push_back(std::make_unique<Ext4Image>());
             const fs::path lower = s.images[0]->mount, upper = s.images[1]->mount;
             fs::create_directory(lower / "set");
             test::write_file(lower / "set" / "low.bin", records("QRAWlower", 20000));
             fs::create_directory(upper / "u");
             fs::create_directory(upper / "w");
             const fs::path merged = dir / "merged";
             fs::create_directory(merged);
             shell("mount -t overlay overlay -o lowerdir=" + lower.string() + ",upperdir=" + (upper / "u").string() +
                   ",workdir=" + (upper / "w").string() + " " + merged.string());
             s.mounts.push_back(std::make_unique<Mounted>(merged));
             s.target = merged / "set";
             s.marker = "QRAWlower-";
             s.scanned = {s.images[0]->image, s.images[1]->image};
             s.note = "overlay file system";
         },
         [](const Scene& s, const test::ChildResult& result, const std::vector<int>& before,
            const std::vector<int>& after) {
             const std::string line = "  " + (s.target / "low.bin").string() +
                                      ": content lies in a read-only layer and cannot be overwritten \xe2\x80\x93 "
                                      "name removed";
             const std::size_t planned = result.out.find(line);
             EXPECT_LT(planned, result.out.find(PROMPT)) << "said in the plan: " << result.out;
             EXPECT_NE(result.out.find(line, planned + 1), std::string::npos) << "said in the report: " << result.out;
             // The file's name is gone from the merged view. (Its folder, copied up for the
             // whiteout, may come back under another number and be kept as changed.)
             EXPECT_EQ(result.out.find("NOT deleted: " + (s.target / "low.bin").string()), std::string::npos)
                 << result.out;
             EXPECT_EQ(after[0], before[0]) << "the lower layer was changed";
             EXPECT_EQ(after[1], 0) << "a copy was made in the upper layer";
         }},
        {"fuse_overlayfs_lower_only_file",
         {"fuse-overlayfs"},
         [](Scene& s, const fs::path& dir) {
             s.images.push_back(std::make_unique<Ext4Image>());
             s.images.push_back(std::make_unique<Ext4Image>());
             const fs::path lower = s.images[0]->mount, upper = s.images[1]->mount;
             fs::create_directory(lower / "set");
             test::write_file(lower / "set" / "low.bin", records("QRAWfuselow", 2000));
             fs::create_directory(upper / "u");
             fs::create_directory(upper / "w");
             const fs::path merged = fuse_mount(
                 s, dir, "merged",
                 "fuse-overlayfs -o lowerdir=" + lower.string() + ",upperdir=" + (upper / "u").string() +
                     ",workdir=" + (upper / "w").string(),
                 "");
             s.target = merged / "set";
             s.marker = "QRAWfuselow-";
             s.scanned = {s.images[0]->image};
             s.note = UNKNOWN_NOTE;
         },
         nullptr},
        {"fuse_passthrough_over_btrfs",
         {"mkfs.btrfs", "bindfs"},
         [](Scene& s, const fs::path& dir) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.btrfs -q -f", "loop", "160M"));
             const fs::path source = s.images[0]->mount / "src";
             fs::create_directories(source / "set");
             test::write_file(source / "set" / "a.bin", records("QRAWbind", 3000));
             const fs::path point = fuse_mount(s, dir, "bound", "bindfs", source.string());
             s.target = point / "set";
             s.marker = "QRAWbind-";
             s.scanned = {s.images[0]->image};
             s.note = UNKNOWN_NOTE;
         },
         nullptr},
        {"fat32_image_file_on_btrfs",
         {"mkfs.btrfs", "fusefat", "mkfs.vfat"},
         [](Scene& s, const fs::path& dir) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.btrfs -q -f", "loop", "200M"));
             const fs::path image = image_file(s.images[0]->mount, "fat.img", "mkfs.vfat -F 32");
             const fs::path point = fuse_mount(s, dir, "fat", "fusefat -o rw+", image.string());
             fs::create_directory(point / "set");
             for (int i = 0; i < 5; ++i)
                 test::write_file(point / "set" / ("f" + std::to_string(i)), records("QRAWfatb" + std::to_string(i), 600));
             s.target = point / "set";
             s.marker = "QRAWfatb";
             s.scanned = {s.images[0]->image};
             s.note = UNKNOWN_NOTE;
         },
         nullptr},
        {"ntfs_image_file_on_btrfs",
         {"mkfs.btrfs", "ntfs-3g", "mkntfs"},
         [](Scene& s, const fs::path& dir) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.btrfs -q -f", "loop", "200M"));
             const fs::path image = image_file(s.images[0]->mount, "ntfs.img", "mkntfs -q -F -f");
             const fs::path point = fuse_mount(s, dir, "ntfs", "ntfs-3g", image.string());
             fs::create_directory(point / "set");
             for (int i = 0; i < 5; ++i)
                 test::write_file(point / "set" / ("f" + std::to_string(i)), records("QRAWntfb" + std::to_string(i), 600));
             s.target = point / "set";
             s.marker = "QRAWntfb";
             s.scanned = {s.images[0]->image};
             s.note = "copy-on-write file system (btrfs)";
         },
         nullptr},
        {"fat32_names_of_a_folder_that_stays",
         {"fusefat", "mkfs.vfat"},
         [](Scene& s, const fs::path& dir) {
             static std::vector<std::unique_ptr<LoopDevice>> none;
             fat_names(s, dir, /*exfat=*/false, /*tree=*/false, none);
         },
         nullptr},
        {"fat32_names_of_a_removed_tree",
         {"fusefat", "mkfs.vfat"},
         [](Scene& s, const fs::path& dir) {
             static std::vector<std::unique_ptr<LoopDevice>> none;
             fat_names(s, dir, /*exfat=*/false, /*tree=*/true, none);
         },
         nullptr},
        {"exfat_names_of_a_folder_that_stays",
         {"mount.exfat-fuse", "mkfs.exfat", "losetup"},
         [](Scene& s, const fs::path& dir) {
             static std::vector<std::unique_ptr<LoopDevice>> loops;
             loops.clear();
             fat_names(s, dir, /*exfat=*/true, /*tree=*/false, loops);
         },
         nullptr},
        {"exfat_names_of_a_removed_tree",
         {"mount.exfat-fuse", "mkfs.exfat", "losetup"},
         [](Scene& s, const fs::path& dir) {
             static std::vector<std::unique_ptr<LoopDevice>> loops;
             loops.clear();
             fat_names(s, dir, /*exfat=*/true, /*tree=*/true, loops);
         },
         nullptr},
        {"ntfs_names_in_its_index",
         {"ntfs-3g", "mkntfs"},
         [](Scene& s, const fs::path& dir) {
             const fs::path image = image_file(dir, "ntfs.img", "mkntfs -q -F -f");
             const fs::path point = fuse_mount(s, dir, "ntfs", "ntfs-3g", image.string());
             std::vector<fs::path> files;
             named_files(point / "stays", "QnTfS", &files);
             s.target = files.front();
             s.more_targets.assign(files.begin() + 1, files.end());
             s.marker = utf16("QnTfS");
             s.utf16 = true;
             s.scanned = {image};
             s.note_line = FAT_NAMES + std::string(" (NTFS)");
             s.counted = NAMES_COUNTED;
         },
         nullptr},
        {"ntfs_compressed_file",
         {"ntfs-3g", "mkntfs"},
         [](Scene& s, const fs::path& dir) {
             const fs::path image = image_file(dir, "ntfs.img", "mkntfs -q -F -f");
             const fs::path point = fuse_mount(s, dir, "ntfs", "ntfs-3g -o compression", image.string());
             const fs::path folder = point / "packed";
             fs::create_directory(folder);
             // The folder's compressed attribute, which its new files take.
             std::uint32_t attrib = 0;
             ASSERT_EQ(::getxattr(folder.c_str(), "system.ntfs_attrib_be", &attrib, 4), 4);
             attrib = htobe32(be32toh(attrib) | 0x800);
             ASSERT_EQ(::setxattr(folder.c_str(), "system.ntfs_attrib_be", &attrib, 4, 0), 0);
             test::write_file(folder / "a.txt", records("QRAWpack", 3000));
             s.target = folder / "a.txt";
             s.marker = "QRAWpack-";
             s.scanned = {image};
             s.note = "compressed files";
         },
         [](const Scene& s, const test::ChildResult& result, const std::vector<int>&, const std::vector<int>&) {
             // Compressed, the marker need not show in the raw bytes: the note is due all the same.
             const std::size_t noted = result.out.find("compressed files \xe2\x80\x93 an overwrite may not reach");
             EXPECT_LT(noted, result.out.find(PROMPT)) << result.out;
             EXPECT_EQ(result.out.find("securely deleted"), std::string::npos) << result.out;
             (void)s;
         }},
        {"ext4_inline_data_as_a_user",
         {"mkfs.ext4"},
         [](Scene& s, const fs::path&) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.ext4 -q -F -O inline_data"));
             s.target = s.images[0]->mount / "set";
             fs::create_directory(s.target);
             for (int i = 0; i < 50; ++i) {
                 char content[32];
                 std::snprintf(content, sizeof content, "QRAWinline-%06d", i);
                 test::write_file(s.target / ("f" + std::to_string(i)), content);
             }
             files_as_targets(s);
             s.marker = "QRAWinline-";
             s.scanned = {s.images[0]->image};
             s.note = "file system that keeps small files inside their inode and its journal (ext4, inline data)";
             s.as_user = true;
         },
         nullptr},
        {"ext4_attribute_inode",
         {"mkfs.ext4"},
         [](Scene& s, const fs::path&) {
             s.images.push_back(std::make_unique<Ext4Image>("mkfs.ext4 -q -F -O ea_inode"));
             s.target = s.images[0]->mount / "set";
             fs::create_directory(s.target);
             const fs::path file = s.target / "tagged.bin";
             test::write_file(file, "content");
             const std::string value = records("QRAWeainode", 3000);
             ASSERT_EQ(::setxattr(file.c_str(), "user.big", value.data(), value.size(), 0), 0);
             files_as_targets(s);
             s.marker = "QRAWeainode-";
             s.scanned = {s.images[0]->image};
             s.note = "file system that keeps old values of extended attributes (ext4)";
         },
         nullptr},
        {"ext4_ordered_attribute_values_as_a_user",
         {"mkfs.ext4"},
         [](Scene& s, const fs::path&) {
             s.images.push_back(std::make_unique<Ext4Image>());
             s.target = s.images[0]->mount / "set";
             fs::create_directory(s.target);
             // The files alone: the folder's own names are what the journal hint is about.
             for (int i = 0; i < 30; ++i) {
                 const fs::path file = s.target / ("f" + std::to_string(i));
                 test::write_file(file, "content");
                 const std::string value = records("QRAWattrj" + std::to_string(i), 4);
                 ASSERT_EQ(::setxattr(file.c_str(), "user.comment", value.data(), value.size(), 0), 0);
             }
             files_as_targets(s);
             s.marker = "QRAWattrj";
             s.scanned = {s.images[0]->image};
             s.note = "file system that keeps old values of extended attributes (ext4)";
             s.as_user = true;
         },
         nullptr},
    };
    return rows;
}

class RawImageMedium : public OnDisk, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawImageMedium, AMarkerSurvivesOnlyWhereTheUserWasToldBeforeConfirming) {
    const RawCase& c = GetParam();
    NEEDS_ROOT("mounting an image");
    for (const char* tool : c.tools) NEEDS_ROOT("mounting an image", {tool});
    const std::vector<std::string> fuse_tools = {"fuse-overlayfs", "bindfs", "fusefat", "ntfs-3g", "mount.exfat-fuse"};
    for (const char* tool : c.tools)
        if (std::find(fuse_tools.begin(), fuse_tools.end(), tool) != fuse_tools.end() && !fs::exists("/dev/fuse"))
            GTEST_SKIP() << "this system has no FUSE device";
    Scene scene;
    c.build(scene, dir.path());
    if (HasFatalFailure()) return;
    shell("sync");
    std::vector<int> before;
    for (const fs::path& image : scene.scanned)
        before.push_back(count_marker(test::read_file(image), scene.marker).outside);
    int written = 0;
    for (const int n : before) written += n;
    // A marker that never reached the disk proves nothing (a compressed file's row checks its note on its own).
    if (!c.also) {
        ASSERT_GT(written, 0) << "the marker never reached the scanned images";
    }

    std::vector<std::string> args = {scene.target.string()};
    for (const fs::path& more : scene.more_targets) args.push_back(more.string());
    const test::ChildResult result = scene.as_user ? delete_confirmed_without_capability(args) : delete_confirmed(args);
    while (!scene.mounts.empty()) scene.mounts.pop_back();
    for (auto it = scene.images.rbegin(); it != scene.images.rend(); ++it) (*it)->unmount();

    std::vector<int> after;
    int survived = 0;
    for (const fs::path& image : scene.scanned) {
        after.push_back(count_marker(test::read_file(image), scene.marker).outside);
        survived += after.back();
    }
    std::printf("[ measured ] %s: %d marker copies left\n", c.name, survived);
    if (survived > 0) {
        const std::string note = !scene.note_line.empty()
                                     ? scene.note_line
                                     : scene.note + " \xe2\x80\x93 an overwrite may not reach the old content there";
        const std::size_t noted = result.out.find(note);
        ASSERT_NE(noted, std::string::npos) << "old content remains and nothing said so:\n" << result.out;
        EXPECT_LT(noted, result.out.find(PROMPT)) << "the note must come before the question:\n" << result.out;
        EXPECT_EQ(result.out.find("securely deleted"), std::string::npos) << result.out;
        const std::string counted = scene.counted.empty() ? "old content may remain on the medium" : scene.counted;
        EXPECT_NE(result.out.find(counted), std::string::npos) << result.out;
    }
    if (c.also) c.also(scene, result, before, after);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RawImageMedium, ::testing::ValuesIn(raw_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the system could not be asked at all, the answer is "unknown", never "in place".
TEST(MediumQuery, AQuestionNothingAnswersIsUnknownAndALongPathIsAnswered) {
    test::TempDir dir;
    const os::Medium gone = os::real_fs().medium(test::path_string(dir / "missing" / "a.txt"));
    EXPECT_EQ(gone.kind, os::MediumKind::Unknown);

    // A file whose path is too long to open whole is asked through its folder, one level at a time.
    deep_file(dir.path(), "x");
    if (HasFatalFailure()) return;
    std::string path = dir.path().string();
    for (char c = 'a'; path.size() + 201 <= PATH_MAX - 40; ++c) path += "/" + std::string(200, c);
    const os::Medium folder = os::real_fs().medium(path);
    const os::Medium deep = os::real_fs().medium(path + "/" + std::string(255, 'f'));
    EXPECT_NE(deep.kind, os::MediumKind::Unknown);
    EXPECT_EQ(deep.kind, folder.kind);
    EXPECT_EQ(deep.volume, folder.volume);
}

// Extended attributes hold the user's data too: on the raw image none of
// their old values remains outside the file system's journal (whose copies
// of metadata only clearing the journal reaches). Where the file system
// moves a rewritten value to new blocks and frees the old ones unwritten
// (xfs), the plan says so before the question and the report counts the file
// apart.
struct AttributeCase {
    const char* name;
    const char* mkfs;
    bool reached;  // the old values can be overwritten in their place
};

void PrintTo(const AttributeCase& row, std::ostream* out) { *out << row.name; }

// The byte range of the journal (ext4) or log (xfs) in the image.
std::pair<std::uint64_t, std::uint64_t> journal_range(const std::string& name, const fs::path& image) {
    std::smatch m;
    if (name == "ext4") {
        const std::string block = output_of("dumpe2fs -h " + image.string() + " 2>/dev/null");
        const std::string extents = output_of("debugfs -R 'stat <8>' " + image.string() + " 2>/dev/null");
        std::regex size_re("Block size:\\s+(\\d+)"), extent_re("\\(0-\\d+\\):(\\d+)-(\\d+)");
        if (!std::regex_search(block, m, size_re)) return {0, 0};
        const std::uint64_t size = std::stoull(m[1]);
        if (!std::regex_search(extents, m, extent_re)) return {0, 0};
        return {std::stoull(m[1]) * size, (std::stoull(m[2]) + 1) * size};
    }
    const std::string sb = output_of("xfs_db -r -c 'sb 0' -c 'p logstart logblocks agblocks agblklog blocksize' " +
                                     image.string() + " 2>/dev/null");
    const auto field = [&](const char* key) -> std::uint64_t {
        std::smatch f;
        if (!std::regex_search(sb, f, std::regex(std::string(key) + " = (\\d+)"))) return 0;
        return std::stoull(f[1]);
    };
    const std::uint64_t start = field("logstart"), agblklog = field("agblklog"), bs = field("blocksize");
    const std::uint64_t block = (start >> agblklog) * field("agblocks") + (start & ((1ull << agblklog) - 1));
    return {block * bs, (block + field("logblocks")) * bs};
}

class OverwritePosixCache : public OnDisk {};

class RawImageAttributes : public OnDisk, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(RawImageAttributes, OldValuesAreGoneOrTheUserIsToldBeforeConfirming) {
    const AttributeCase& c = GetParam();
    const std::string tool = std::string(c.mkfs).substr(0, std::string(c.mkfs).find(' '));
    const std::string reader = std::string(c.name) == "ext4" ? "debugfs" : "xfs_db";
    NEEDS_ROOT("mounting an image", {tool, reader});
    Ext4Image disk(c.mkfs, "loop", "320M");
    const fs::path file = disk.mount / "download.bin";
    test::write_file(file, "content");
    const std::string url = "https://QXATTRurl.example/file?id=1234";
    const std::string comment = records("QXATTRbig", 160);
    ASSERT_EQ(::setxattr(file.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.comment", comment.data(), comment.size(), 0), 0);
    shell("sync");
    disk.unmount();
    const auto [from, to] = journal_range(c.name, disk.image);
    ASSERT_LT(from, to) << "the journal's place could not be read";
    {
        const std::string raw = test::read_file(disk.image);
        ASSERT_GT(count_marker(raw, "QXATTRurl", from, to).outside, 0) << "the value never reached its place";
    }
    shell("mount -o loop " + disk.image.string() + " " + disk.mount.string());
    disk.mounted = true;

    const test::ChildResult result = delete_confirmed({file.string()});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(file));
    disk.unmount();

    const std::string note = "\xe2\x9a\xa0 " + disk.mount.string() + ": file system that keeps old values of " +
                             "extended attributes (" + c.name + ")";
    const std::string raw = test::read_file(disk.image);
    int left = 0;
    for (const char* marker : {"QXATTRurl", "QXATTRbig-"}) {
        const Found found = count_marker(raw, marker, from, to);
        if (c.reached) {
            EXPECT_EQ(found.outside, 0) << c.name << ": " << marker << " is still on the disk";
        }
        left += found.outside;
        std::printf("[ measured ] %s: %s copies left in place: %d, in the journal: %d\n", c.name, marker,
                    found.outside, found.inside);
    }
    if (left > 0) {
        const std::size_t noted = result.out.find(note);
        ASSERT_NE(noted, std::string::npos) << "old values remain and nothing said so:\n" << result.out;
        EXPECT_LT(noted, result.out.find(PROMPT)) << result.out;
        EXPECT_EQ(result.out.find("securely deleted"), std::string::npos) << result.out;
    } else {
        EXPECT_EQ(result.out.find(note), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("1 entries securely deleted."), std::string::npos) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RawImageAttributes,
                         ::testing::Values(AttributeCase{"ext4", "mkfs.ext4 -q -F -b 4096", true},
                                           AttributeCase{"xfs", "mkfs.xfs -q -f", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Content written just before the run and not yet on the disk is
// overwritten in the cache: it never reaches the disk, not even on
// copy-on-write, where writing it out first would leave it there.
TEST_F(OverwritePosixCache, ContentNeverFlushedNeverReachesTheDisk) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer slows the program down so far that the kernel's own
    // writeback gets to the fresh file before the overwrite does.
    GTEST_SKIP() << "under ThreadSanitizer the race with the kernel's writeback is not the program's";
#endif
    struct Row {
        const char* name;
        const char* mkfs;
        const char* size;
    };
    for (const Row& row : {Row{"btrfs", "mkfs.btrfs -q -f", "160M"}, Row{"ext4", "mkfs.ext4 -q -F", "96M"}}) {
        SCOPED_TRACE(row.name);
        const std::string_view mkfs = std::string_view(row.mkfs).substr(0, std::string_view(row.mkfs).find(' '));
        if (const auto why = test::needs_root("mounting an image", {mkfs})) {
            test::row_not_here(row.name, *why);
            if (::geteuid() != 0) GTEST_SKIP() << *why;
            continue;
        }
        Ext4Image disk(row.mkfs, "loop", row.size);
        const fs::path file = disk.mount / "fresh.bin";
        // No sync: the file system has not even chosen its blocks yet.
        test::write_file(file, records("QFRESH", 60000));
        // A loaded machine may write it out before the run starts: then the case did not arise.
        if (!only_delayed(file)) {
            std::printf("[ skipped  ] %s: the system wrote the file out before the run\n", row.name);
            continue;
        }
        const test::ChildResult result = delete_confirmed({file.string()});
        EXPECT_FALSE(fs::exists(file)) << result.out;
        disk.unmount();
        EXPECT_EQ(count_marker(test::read_file(disk.image), "QFRESH-").outside, 0) << "the fresh content reached the disk";
    }
}

// Through the seam: every attribute value is replaced by keystream of its
// length before the content, flushed, and only then removed.
class RecordingDisk final : public os::ForwardingOverwriteDisk {
public:
    std::vector<std::string> steps;  // "replace NAME SIZE", "flush", "remove NAME", "write SIZE"
    std::vector<std::vector<std::uint8_t>> values;

    os::Result<void> replace_attribute(os::FileHandle f, const std::string& n, const void* v,
                                       std::size_t size) override {
        steps.push_back("replace " + n + " " + std::to_string(size));
        values.emplace_back(static_cast<const std::uint8_t*>(v), static_cast<const std::uint8_t*>(v) + size);
        return inner_.replace_attribute(f, n, v, size);
    }
    os::Result<void> remove_attribute(os::FileHandle f, const std::string& n) override {
        steps.push_back("remove " + n);
        return inner_.remove_attribute(f, n);
    }
    os::Result<void> flush(os::FileHandle f) override {
        steps.push_back("flush");
        return inner_.flush(f);
    }
    os::Result<std::size_t> write(os::FileHandle f, const void* d, std::size_t n) override {
        steps.push_back("write " + std::to_string(n));
        return inner_.write(f, d, n);
    }
};

TEST(WipeAttributes, ReplacedByKeystreamFlushedThenRemovedBeforeTheContent) {
    test::TempDir dir;
    const fs::path file = dir / "tagged.txt";
    test::write_file(file, "12345");
    const std::string a(40, 'a'), b(7, 'b');
    if (::setxattr(file.c_str(), "user.one", a.data(), a.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(file.c_str(), "user.two", b.data(), b.size(), 0), 0);
    const PlanEntry entry = test::entry_for(file);

    test::SeamFs names;
    RecordingDisk disk;
    RandomSource source = RandomSource::with_key(test::TEST_KEY);
    RunObserver quiet;
    const EntryResult result = wipe_file(WipeContext{{disk, names}, source, quiet}, entry);
    ASSERT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    EXPECT_FALSE(fs::exists(file));

    // The system lists attributes in its own order.
    std::vector<std::string> expected = {"replace user.one 40", "replace user.two 7", "flush", "remove user.one",
                                         "remove user.two", "write 5", "flush", "flush"};
    if (disk.steps.size() > 1 && disk.steps[0] == "replace user.two 7") {
        std::swap(expected[0], expected[1]);
        std::swap(expected[3], expected[4]);
    }
    EXPECT_EQ(disk.steps, expected);
    // The keystream runs on from the values to the content.
    RandomSource replay = RandomSource::with_key(test::TEST_KEY);
    for (const auto& value : disk.values) {
        const std::uint8_t* want = replay.fill(value.size());
        EXPECT_TRUE(std::equal(value.begin(), value.end(), want)) << "a value is not the keystream";
    }
}

// A file whose removal fails after its content is destroyed says so: the
// user must not think the content is still there. Before the overwrite, a
// failure says nothing of the kind.
TEST(WipeFile, AFailedRemovalAfterTheOverwriteSaysTheContentIsGone) {
    struct Row {
        const char* what;
        bool fail_open;  // else the removal fails
        bool overwritten;
    };
    for (const Row& row : {Row{"removal refused", false, true}, Row{"open refused", true, false}}) {
        test::TempDir dir;
        const fs::path file = dir / "a.txt";
        test::write_file(file, "secret");
        const PlanEntry entry = test::entry_for(file);
        test::SeamFs seam;
        const os::OsError denied{13, os::ErrorKind::PermissionDenied, "Permission denied"};
        if (row.fail_open)
            seam.on_open = [&](const PathString&) -> std::optional<os::OsError> { return denied; };
        else
            seam.on_remove_name = [&](const PathString&) -> std::optional<os::OsError> { return denied; };
        test::SeamWipe wiping(seam);
        const EntryResult result = wiping.wipe(entry);
        ASSERT_FALSE(result) << row.what;
        EXPECT_EQ(result.error().overwritten, row.overwritten) << row.what;
        const std::string said = describe(result.error(), Lang::English);
        EXPECT_EQ(said.find("content overwritten") != std::string::npos, row.overwritten) << row.what << ": " << said;
        // Left under a random name, the name the user knew is not kept.
        EXPECT_EQ(said.find("name kept"), std::string::npos) << row.what << ": " << said;
        if (row.overwritten) {
            // Under one of its random names, and empty.
            ASSERT_FALSE(result.error().left_as.empty()) << said;
            EXPECT_EQ(fs::file_size(dir / result.error().left_as), 0u);
        } else {
            EXPECT_EQ(test::read_file(file), "secret");
        }
    }
}

}  // namespace
}  // namespace quelm
