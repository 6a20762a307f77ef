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
#include "support/temp_dir.h"
#include "wipe/disk_image-posix.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0; }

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

// A mount of something other than a plain image (an overlay), undone at the end.
struct Mounted {
    fs::path point;
    explicit Mounted(fs::path at) : point(std::move(at)) {}
    ~Mounted() { std::system(("umount " + point.string() + " 2>/dev/null").c_str()); }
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
    };
    return rows;
}

class RawImageMedium : public OnDisk, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawImageMedium, AMarkerSurvivesOnlyWhereTheUserWasToldBeforeConfirming) {
    const RawCase& c = GetParam();
    for (const char* tool : c.tools)
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    Scene scene;
    c.build(scene, dir.path());
    if (HasFatalFailure()) return;
    shell("sync");
    std::vector<int> before;
    for (const fs::path& image : scene.scanned)
        before.push_back(count_marker(test::read_file(image), scene.marker).outside);

    const test::ChildResult result = delete_confirmed({scene.target.string()});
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
        const std::string note = scene.note + " \xe2\x80\x93 an overwrite may not reach the old content there";
        const std::size_t noted = result.out.find(note);
        ASSERT_NE(noted, std::string::npos) << "old content remains and nothing said so:\n" << result.out;
        EXPECT_LT(noted, result.out.find(PROMPT)) << "the note must come before the question:\n" << result.out;
        EXPECT_EQ(result.out.find("securely deleted"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("old content may remain on the medium"), std::string::npos) << result.out;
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
    for (const std::string& needed : {tool, reader})
        if (!have(needed)) GTEST_SKIP() << needed << " is not installed";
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
        if (!have(std::string(row.mkfs).substr(0, std::string(row.mkfs).find(' ')))) continue;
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
        EXPECT_EQ(said.find("content overwritten, name kept") != std::string::npos, row.overwritten)
            << row.what << ": " << said;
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
