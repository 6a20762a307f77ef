// What the POSIX file system adds to the contract: links, special files,
// ownership and modes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "os/fs.h"
#include "support/posix/root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

// Fixture on a temp folder of its own. Members are initialised in the order they are declared, and
// here_ is opened from root_ through fs_, while root_ refers into dir_, so here_ has to stay after
// them.
class PosixFileSystemTest : public ::testing::Test {
protected:
    // Turns a name below the test folder into a full path for the calls that take paths; the steps
    // that take here_ get the bare name instead.
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }
    void make_file(const std::string& relative, const std::string& bytes) const {
        quelm::test::write_file(root_ / relative, bytes);
    }
    std::string content(const std::string& relative) const { return test::read_file(root_ / relative); }
    // A failed probe is recorded but does not end the test: the caller gets a default identity and
    // goes on, so the failure at this point is the one to read first.
    FileIdentity identity(const std::string& relative) {
        Result<FileIdentity> id = fs_.probe(at(relative));
        EXPECT_TRUE(id.ok()) << relative;
        return id.ok() ? *id : FileIdentity{};
    }

    FileSystem& fs_ = real_fs();
    quelm::test::TempDir dir_;
    const stdfs::path& root_ = dir_.path();
    // The test folder, opened as the destructive steps open an entry's folder.
    Folder here_ = [this] {
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // lambda that gives back a Folder.
        Result<Folder> opened = fs_.open_folder(root_.string());
        EXPECT_TRUE(opened.ok());
        return opened.ok() ? *opened : Folder{};
    }();
    // The body of a destructor runs before the members are destroyed, so the folder handle is
    // given up while dir_ still exists.
    ~PosixFileSystemTest() override { fs_.close_folder(here_); }
};

TEST_F(PosixFileSystemTest, ProbeNeverFollowsAndTreatsSpecialFilesAsLinks) {
    make_file("file", "12345");
    stdfs::create_directory(root_ / "dir");
    stdfs::create_symlink(root_ / "file", root_ / "to-file");
    stdfs::create_directory_symlink(root_ / "dir", root_ / "to-dir");
    stdfs::create_symlink(root_ / "nowhere", root_ / "dangling");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);

    // Link stands for whatever is neither a plain file nor a folder, so the fifo and the device
    // are expected as links too. The dangling link must probe as well as the others, which it
    // could not if the probe went to its target.
    const struct {
        std::string path;
        EntryKind kind;
    } cases[] = {
        {at("file"), EntryKind::File},   {at("dir"), EntryKind::Folder},    {at("to-file"), EntryKind::Link},
        {at("to-dir"), EntryKind::Link}, {at("dangling"), EntryKind::Link}, {at("fifo"), EntryKind::Link},
        {"/dev/null", EntryKind::Link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<FileIdentity> id = fs_.probe(c.path);
        ASSERT_TRUE(id.ok()) << id.error().display();
        struct stat st;
        // lstat gives the values of the link itself. With stat, "to-file" would be compared with
        // the inode of "file", and "dangling" would fail outright.
        ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
        EXPECT_EQ(id->kind, c.kind);
        EXPECT_EQ(id->volume_serial, st.st_dev);
        EXPECT_EQ(id->file_index, st.st_ino);
        EXPECT_EQ(id->link_count, st.st_nlink);
        EXPECT_FALSE(id->mount_root);
    }
    // The size is compared for the plain file alone: "12345" is 5 bytes.
    EXPECT_EQ(fs_.probe(at("file"))->size, 5u);
}

// Every field of two identities, for a readable failure.
std::string fields(const FileIdentity& id, bool folder_links = true) {
    const bool links = folder_links || id.kind != EntryKind::Folder;
    return std::to_string(int(id.kind)) + " size " + std::to_string(id.size) +
           (links ? " links " + std::to_string(id.link_count) : std::string()) + " dev " + std::to_string(id.volume_serial) + " ino " +
           std::to_string(id.file_index) + " birth " + std::to_string(id.birth_time) + " handle " +
           std::to_string(id.handle_digest) + (id.mount_root ? " mount root" : "");
}

// Lists `dir` with identities: names in order, and each identity beside what
// a probe of its path gives. In a folder where others work (/ holds /tmp), a
// folder's link count, its number of subfolders, may change in between.
struct Listed {
    // Kept in the order the listing gave them, since the test compares it with the order of the
    // listing without identities.
    std::vector<std::string> names;
    std::vector<std::string> mismatches;
    int mount_roots = 0;
};
Listed list_and_probe(FileSystem& fs, const std::string& dir, bool others_work_there = false) {
    Listed out;
    const auto error = fs.list_folder(dir, [&](const PathString& name, Result<FileIdentity> listed) {
        out.names.push_back(name);
        const Result<FileIdentity> probed = fs.probe(join(dir, name));
        if (!listed.ok() || !probed.ok()) {
            out.mismatches.push_back(name + ": failed");
        } else if (fields(*listed, !others_work_there) != fields(*probed, !others_work_there)) {
            out.mismatches.push_back(name + ": listed " + fields(*listed) + ", probed " + fields(*probed));
        }
        out.mount_roots += listed.ok() && listed->mount_root;
        return true;
    });
    EXPECT_FALSE(error.has_value());
    return out;
}

TEST_F(PosixFileSystemTest, ListedIdentitiesAreExactlyWhatAProbeOfEachItemGives) {
    stdfs::create_directories(root_ / "a" / "sub");
    make_file("a/x", "abc");
    stdfs::create_hard_link(root_ / "a" / "x", root_ / "a" / "x2");
    stdfs::create_symlink("x", root_ / "a" / "link");
    stdfs::create_symlink("sub", root_ / "a" / "to-sub");
    ASSERT_EQ(::mkfifo(at("a/fifo").c_str(), 0600), 0);
    // Enough names for several batches.
    for (int i = 0; i < 700; ++i) make_file("a/f" + std::to_string(i), std::string(std::size_t(i % 7), 'z'));

    const Listed listed = list_and_probe(fs_, at("a"));
    EXPECT_TRUE(listed.mismatches.empty()) << listed.mismatches.size() << ", first: " << listed.mismatches.front();
    // The names alone, in the same order.
    std::vector<std::string> names;
    EXPECT_FALSE(fs_.list_folder(at("a"),
                                 [&](const PathString& name) {
                                     names.push_back(name);
                                     return true;
                                 })
                     .has_value());
    EXPECT_EQ(listed.names, names);
    EXPECT_EQ(names.size(), 706u);

    // Stopped within a later batch: not one call more.
    int calls = 0;
    EXPECT_FALSE(
        fs_.list_folder(at("a"),
                        [&](const PathString&, Result<FileIdentity> identity) {
                            identity.ignore();
                            return ++calls < 300;
                        })
            .has_value());
    EXPECT_EQ(calls, 300);

    // The root's mount points (/proc, /sys) say so as their probes do.
    const Listed root = list_and_probe(fs_, "/", /*others_work_there=*/true);
    EXPECT_TRUE(root.mismatches.empty()) << root.mismatches.front();
    EXPECT_GT(root.mount_roots, 0);
}

// This process's open descriptors.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for (const auto& entry : stdfs::directory_iterator("/proc/self/fd")) n += entry.is_symlink();
    return n;
}

// A folder named before it is listed has its first names read ahead by the
// helper thread. The listing is the same as without, around the size of a
// batch too, and when another folder is listed first; once no folder is
// expected any more, nothing read ahead stays open.
TEST_F(PosixFileSystemTest, AListingReadAheadGivesWhatAListingWithoutGives) {
    const int sizes[] = {0, 1, 255, 256, 257, 600};
    for (const int n : sizes) {
        stdfs::create_directory(root_ / ("r" + std::to_string(n)));
        for (int i = 0; i < n; ++i) make_file("r" + std::to_string(n) + "/f" + std::to_string(i), "x");
    }
    const std::size_t open_before = open_descriptors();
    // Time for the helper to read the named folder before it is listed.
    const auto read_ahead = [&](const std::string& dir) {
        fs_.will_list(PathString(dir));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    for (const int n : sizes) {
        SCOPED_TRACE(n);
        const std::string dir = at("r" + std::to_string(n));
        const Listed plain = list_and_probe(fs_, dir);
        read_ahead(dir);
        const Listed ahead = list_and_probe(fs_, dir);
        EXPECT_EQ(ahead.names.size(), std::size_t(n));
        EXPECT_EQ(ahead.names, plain.names);
        EXPECT_TRUE(ahead.mismatches.empty()) << ahead.mismatches.front();
        // Stopped within the batch read ahead: not one call more.
        if (n < 2) continue;
        read_ahead(dir);
        int calls = 0;
        EXPECT_FALSE(fs_.list_folder(dir,
                                     [&](const PathString&, Result<FileIdentity> identity) {
                                         identity.ignore();
                                         return ++calls < n / 2;
                                     })
                         .has_value());
        EXPECT_EQ(calls, n / 2);
    }
    // Another folder listed first: each listing gives its own folder's names.
    read_ahead(at("r600"));
    EXPECT_EQ(list_and_probe(fs_, at("r1")).names, std::vector<std::string>{"f0"});
    EXPECT_EQ(list_and_probe(fs_, at("r600")).names.size(), 600u);
    // Named and never listed.
    read_ahead(at("r257"));
    fs_.will_list(std::nullopt);
    EXPECT_EQ(open_descriptors(), open_before);
}

// What a folder lets this user do to its names, read from the folder itself:
// its sticky bit, its owner, its immutable flag; a folder that cannot be
// asked refuses.
TEST_F(PosixFileSystemTest, RemovalRightsAreTheFoldersOwn) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // as the test's user when it is that user
        bool sticky;
        bool owned;
    };
    const uid_t me = ::geteuid();
    const Case cases[] = {
        {"plain", 0755, me, false, true},
        {"sticky", 01777, me, true, true},
        {"sticky-of-another", 01777, 65534, true, me == 65534},
        {"of-another", 0777, 65534, false, me == 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = at(c.name);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        if (c.owner != me && ::chown(dir.c_str(), c.owner, gid_t(-1)) != 0) GTEST_SKIP() << "cannot give a folder away";
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        const RemovalRights rights = fs_.removal_rights(dir);
        EXPECT_FALSE(rights.refused.has_value()) << rights.refused->display();
        EXPECT_EQ(rights.sticky, c.sticky);
        EXPECT_EQ(rights.owns_folder, c.owned);
        EXPECT_FALSE(rights.locked);
        EXPECT_EQ(rights.user, me);
    }
    const RemovalRights gone = fs_.removal_rights(at("gone"));
    ASSERT_TRUE(gone.refused.has_value());
    EXPECT_EQ(gone.refused->code, ENOENT);

    // Immutable (chattr +i), where the file system and the capability allow it.
    const std::string locked = at("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (set) {
        EXPECT_TRUE(fs_.removal_rights(locked).locked);
        flags &= ~FS_IMMUTABLE_FL;
        EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    }
    ::close(fd);
    if (!set) GTEST_SKIP() << "no immutable flag here";
}

TEST_F(PosixFileSystemTest, OpenForOverwriteNeverWritesThroughALinkOrIntoAFifo) {
    make_file("target", "keep me");
    stdfs::create_symlink(root_ / "target", root_ / "link");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "fifo"}) {
        SCOPED_TRACE(name);
        const Result<FileHandle> file = fs_.open_exclusive(here_, name);
        if (file.ok()) {
            const Result<OpenFileInfo> info = fs_.query(*file);
            ASSERT_TRUE(info.ok());
            EXPECT_FALSE(info->plain_file);
            struct stat st;
            ASSERT_EQ(::lstat(at(name).c_str(), &st), 0);
            EXPECT_EQ(info->item.file_index, st.st_ino);  // the item itself, not what a link points to
            const char byte = 'x';
            EXPECT_FALSE(fs_.write(*file, &byte, 1).ok());
            EXPECT_FALSE(fs_.truncate_to_zero(*file).ok());
            fs_.close(*file);
        }
    }
    EXPECT_EQ(content("target"), "keep me");
}

// FIEMAP reports an extent zeroed with fallocate's zero-range as allocated,
// though SEEK_DATA calls it a hole; a real hole stays one.
TEST_F(PosixFileSystemTest, NextDataReachesUnwrittenExtentsButNoHoles) {
    make_file("f", "");
    // Growing an empty file writes no data, so at this point the whole 4 MiB are one hole.
    stdfs::resize_file(root_ / "f", 4u << 20);
    const int fd = ::open(at("f").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string block(65536, 'd');
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 1 << 20), ssize_t(block.size()));
    // Brings the block to disk, so that it has its place there before the range is zeroed, not
    // just a page in memory.
    ASSERT_EQ(::fsync(fd), 0);
    // Zeroes exactly the block just written, bytes 1048576 up to 1114112. The space stays
    // allocated but reads as zeros.
    const int zeroed = ::fallocate(fd, FALLOC_FL_ZERO_RANGE, 1 << 20, off_t(block.size()));
    ::close(fd);
    // Comes after the close, since skipping returns from the test and would leave the descriptor
    // open.
    if (zeroed != 0) GTEST_SKIP() << "no zero-range on this file system";

    const Result<FileHandle> file = fs_.open_exclusive(here_, "f");
    ASSERT_TRUE(file.ok());
    const Result<std::optional<DataRange>> range = fs_.next_data(*file, 0, 4u << 20);
    // Closed before the first ASSERT on the range, which returns from the test when it fails.
    fs_.close(*file);
    ASSERT_TRUE(range.ok()) << range.error().display();
    ASSERT_TRUE(range->has_value()) << "the zeroed extent was taken for a hole";
    // The range may be wider than the block, as a file system can allocate in larger units: it has
    // to start at 1048576 or before and end at 1114112 or after, but must be shorter than the
    // 4194304 bytes searched.
    EXPECT_LE((*range)->start, 1u << 20);
    EXPECT_GE((*range)->end, (1u << 20) + block.size());
    EXPECT_LT((*range)->end - (*range)->start, 4u << 20) << "the holes were counted as data";
}

TEST_F(PosixFileSystemTest, MakePrivateFolderRefusesUnsafeFolders) {
    stdfs::create_directory(root_ / "real");
    ::chmod(at("real").c_str(), 0700);
    stdfs::create_directory_symlink(root_ / "real", root_ / "link");
    stdfs::create_directory(root_ / "open");
    ::chmod(at("open").c_str(), 0777);
    stdfs::create_directory(root_ / "group");
    ::chmod(at("group").c_str(), 0770);
    stdfs::create_directory(root_ / "foreign");
    ::chmod(at("foreign").c_str(), 0700);
    // Another user's folder: a row only root can make.
    const std::optional<std::string> no_foreign = test::needs_root("giving a folder to another user");
    if (no_foreign)
        test::row_not_here("foreign", *no_foreign);
    else
        ASSERT_EQ(::chown(at("foreign").c_str(), ::geteuid() + 1, ::getegid()), 0);
    make_file("file", "");

    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"real", true},     {"link", false}, {"open", false},     {"group", false},
        {"foreign", false}, {"file", false}, {"made/here", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (no_foreign && std::string_view(c.name) == "foreign") continue;
        EXPECT_EQ(fs_.make_private_folder(at(c.name)).ok(), c.ok);
    }
    struct stat st;
    for (const char* made : {"made", "made/here"}) {
        ASSERT_EQ(::lstat(at(made).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

TEST_F(PosixFileSystemTest, ClearReadonlyGivesOurOwnFileTheOwnersWriteBitOnce) {
    make_file("ro", "x");
    ::chmod(at("ro").c_str(), 0444);
    make_file("target", "x");
    ::chmod(at("target").c_str(), 0444);
    stdfs::create_symlink(root_ / "target", root_ / "link");

    // The result tells whether something was changed, apart from whether the call worked: true
    // here, false when there was nothing to clear.
    Result<bool> cleared = fs_.clear_readonly(here_, "ro", identity("ro"));
    ASSERT_TRUE(cleared.ok());
    EXPECT_TRUE(*cleared);
    struct stat st;
    ASSERT_EQ(::stat(at("ro").c_str(), &st), 0);
    // Only the owner's write bit is added: 0444 with 0200 gives 0644, and group and others stay
    // without write access.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    cleared = fs_.clear_readonly(here_, "ro", identity("ro"));
    ASSERT_TRUE(cleared.ok());
    EXPECT_FALSE(*cleared);

    // A link is no error, just nothing to clear: the call succeeds with false, and the mode of the
    // target is then checked to be the old one.
    cleared = fs_.clear_readonly(here_, "link", identity("link"));
    ASSERT_TRUE(cleared.ok());
    EXPECT_FALSE(*cleared);
    ASSERT_EQ(::stat(at("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // never through the link

    // The name now leads elsewhere than the item checked at planning: nothing changes.
    const FileIdentity planned = identity("target");
    // The planned file lives on as "moved", and "target" becomes a link to it. Following the name
    // would therefore reach the very same inode; only a check of the name itself can answer
    // Changed.
    stdfs::rename(root_ / "target", root_ / "moved");
    stdfs::create_symlink(root_ / "moved", root_ / "target");
    EXPECT_EQ(fs_.clear_readonly(here_, "target", planned).error().kind, ErrorKind::Changed);
    ASSERT_EQ(::stat(at("moved").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // A name that is gone is told apart from a name that now belongs to another item.
    EXPECT_EQ(fs_.clear_readonly(here_, "missing", planned).error().kind, ErrorKind::NotFound);
}

// Inode numbers are handed out again at once, and a file made again within
// the same clock tick even has the same birth time: the file system's handle
// for it, which carries the inode generation,
// still tells the new file from the old. (Windows needs none of this: NTFS
// file indexes carry a sequence number.)
TEST_F(PosixFileSystemTest, ARecreatedFileIsAnotherItem) {
    bool number_reused = false;
    // Reuse of the number is up to the file system, so up to 20 rounds are tried and the first one
    // with a reused number ends the loop.
    for (int attempt = 0; attempt < 20 && !number_reused; ++attempt) {
        make_file("f", "first");
        const FileIdentity first = identity("f");
        stdfs::remove(root_ / "f");
        make_file("f", "second");
        const FileIdentity second = identity("f");
        // Holds in every round, whether the number came back or not; the round with the reused
        // number is the one that puts it to the test.
        EXPECT_FALSE(second.same_item(first));
        number_reused = second.file_index == first.file_index;
        stdfs::remove(root_ / "f");
    }
    // A run without reuse counts as a failure, since different inode numbers alone would have told
    // the files apart.
    EXPECT_TRUE(number_reused) << "the file system never reused the number: nothing was shown";
}

// Every step on an entry works inside its folder as opened once: a folder on
// the way swapped for a link afterwards changes nothing about where the
// steps land, and a folder path that runs through a link is refused.
TEST_F(PosixFileSystemTest, StepsStayInTheFolderOpenedOnce) {
    stdfs::create_directory(root_ / "planned");
    make_file("planned/a", "planned");
    stdfs::create_directory(root_ / "outside");
    make_file("outside/a", "outside");
    const FileIdentity a = identity("planned/a");

    Result<Folder> opened = fs_.open_folder(at("planned"));
    ASSERT_TRUE(opened.ok());
    Folder folder = *opened;
    // From here on the path "planned" leads to "outside", while the open folder is still the one
    // now called "moved-away".
    stdfs::rename(root_ / "planned", root_ / "moved-away");
    stdfs::create_directory_symlink(root_ / "outside", root_ / "planned");

    // By path, "planned/a" would now be the outside file; the probe through the open folder still
    // finds the planned one.
    EXPECT_TRUE(fs_.probe_at(folder, "a")->same_item(a));
    // A rename keeps the item's identity, so the same value is still the right one for removing it
    // under its new name.
    ASSERT_TRUE(fs_.rename_no_replace(folder, "a", "b", a).ok());
    ASSERT_TRUE(fs_.remove_name(folder, "b", a).ok());
    fs_.close_folder(folder);
    EXPECT_TRUE(stdfs::is_empty(root_ / "moved-away"));
    EXPECT_EQ(content("outside/a"), "outside");

    // The first path is the link itself, the second runs through it. "sub" does not exist behind
    // the link, yet the answer has to be Changed and not NotFound.
    for (const char* through_link : {"planned", "planned/sub"}) {
        const Result<Folder> refused = fs_.open_folder(at(through_link));
        ASSERT_FALSE(refused.ok()) << through_link;
        EXPECT_EQ(refused.error().kind, ErrorKind::Changed) << through_link;
    }
    make_file("plain", "");
    EXPECT_EQ(fs_.open_folder(at("plain")).error().kind, ErrorKind::Changed);
}

TEST_F(PosixFileSystemTest, RemovingALinkLeavesItsTarget) {
    make_file("target", "stay");
    stdfs::create_directory(root_ / "dir");
    make_file("dir/inner", "stay");
    stdfs::create_symlink(root_ / "target", root_ / "to-file");
    stdfs::create_directory_symlink(root_ / "dir", root_ / "to-dir");
    // The identity handed over is that of the link, as a probe does not follow it. The second
    // removal shows that a link to a folder goes like a link to a file, without touching what lies
    // in the folder.
    ASSERT_TRUE(fs_.remove_name(here_, "to-file", identity("to-file")).ok());
    ASSERT_TRUE(fs_.remove_name(here_, "to-dir", identity("to-dir")).ok());
    EXPECT_EQ(content("target"), "stay");
    EXPECT_EQ(content("dir/inner"), "stay");
    // symlink_status looks at the name itself, so this asks whether the link is gone and not
    // whether its target is.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / "to-dir")));
}

TEST_F(PosixFileSystemTest, WholeFileWritesNeverFollowALinkAndMakePrivateFiles) {
    make_file("target", "keep");
    stdfs::create_symlink(root_ / "target", root_ / "1.lst");
    EXPECT_FALSE(fs_.write_whole_file(at("1.lst"), "paths\n").ok());
    EXPECT_FALSE(fs_.create_exclusive(at("1.lst")).ok());
    EXPECT_FALSE(fs_.write_new_file(at("1.lst"), "paths\n").ok());
    stdfs::create_symlink(root_ / "nowhere", root_ / "dangling.lst");
    EXPECT_FALSE(fs_.write_new_file(at("dangling.lst"), "paths\n").ok());
    EXPECT_FALSE(stdfs::exists(root_ / "nowhere")) << "created through a dangling link";
    EXPECT_EQ(content("target"), "keep");

    ASSERT_TRUE(fs_.write_whole_file(at("2.lst"), "a\n").ok());
    ASSERT_TRUE(fs_.create_exclusive(at("leader.lock")).ok());
    ASSERT_TRUE(fs_.write_new_file(at("3.lst"), "b\n").ok());
    struct stat st;
    for (const char* name : {"2.lst", "leader.lock", "3.lst"}) {
        ASSERT_EQ(::lstat(at(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << name;
    }
}

TEST_F(PosixFileSystemTest, ModifiedTimeIsOnTheWindowsScale) {
    make_file("f", "");
    const timespec times[2] = {{1, 500'000'000}, {1, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("f").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    const Result<std::int64_t> t = fs_.modified_time(at("f"));
    ASSERT_TRUE(t.ok());
    // The scale counts steps of 100 nanoseconds from the year 1601. The large number is the
    // distance to 1970 in such steps, and the 1.5 seconds set above add 15,000,000.
    EXPECT_EQ(*t, 116444736000000000LL + 15'000'000);
}

using test::ScopedEnv;

TEST(PosixTempFolderTest, RuntimeDirThenTmpdirThenTmp) {
    // nullptr leaves a variable unset. An empty runtime folder counts like an unset one, and a
    // relative one is passed over, so with no TMPDIR either that row ends at /tmp.
    const struct {
        const char* runtime;
        const char* tmpdir;
        const char* expected;
    } cases[] = {
        {"/run/user/1000", "/var/tmp", "/run/user/1000"},
        {nullptr, "/var/tmp", "/var/tmp"},
        {"", "/var/tmp", "/var/tmp"},
        {"relative/dir", nullptr, "/tmp"},
        {nullptr, nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.runtime ? c.runtime : "(unset)") + " / " + (c.tmpdir ? c.tmpdir : "(unset)"));
        // Both variables are set in every row, so that values from the environment of the test run
        // cannot decide the outcome.
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        const Result<PathString> dir = real_fs().temp_folder();
        ASSERT_TRUE(dir.ok());
        EXPECT_EQ(*dir, c.expected);
    }
}

}  // namespace
}  // namespace quelm::os
