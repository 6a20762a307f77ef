// The free-space run on loop-mounted images of real file systems: what it
// leaves on the raw blocks of files removed the ordinary way, what it does to
// the files that are still there, and how the volume stands after a stop, a
// signal or a kill.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/free_space.h"
#include "support/child.h"
#include "support/posix/fault_shim.h"
#include "support/temp_dir.h"
#include "wipe/disk_image-posix.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Serves as both user and group number for the runs that setpriv starts without root's rights, and
// as the owner chown gives to folders those runs must be able to write into.
constexpr uid_t NOBODY = 65534;

// std::system goes through the shell, so `command -v` searches the same PATH that later finds the
// tool in shell(). The name is pasted in unquoted and must be a single plain word.
bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// Distinct numbered markers "<tag>-000123-zq" found in `bytes`.
std::size_t markers_in(const std::string& bytes, const std::string& tag) {
    // A set, because a raw image may hold the same marker more than once, for instance in a
    // journal copy; such repeats count as one.
    std::set<std::string> found;
    const std::string head = tag + "-";
    for (std::size_t at = bytes.find(head); at != std::string::npos; at = bytes.find(head, at + 1)) {
        // A match ends inside `bytes`, so substr cannot throw here, but near the end it returns
        // fewer than six characters. The size test below must therefore come before the compare,
        // whose start would otherwise lie past the end.
        const std::string number = bytes.substr(at + head.size(), 6);
        if (number.size() == 6 && number.find_first_not_of("0123456789") == std::string::npos &&
            bytes.compare(at + head.size() + 6, 3, "-zq") == 0)
            found.insert(number);
    }
    return found.size();
}
// How many bytes of `bytes` lie in blocks that hold the tag.
std::uint64_t marked_bytes(const std::string& bytes, const std::string& tag, std::size_t block) {
    // Whole blocks are counted, however little of one is marked: with 4096-byte blocks, tags at
    // 4000, 4100 and 5000 fall into blocks 0, 1 and 1 and give 8192 bytes. A tag across a boundary
    // counts for the block it starts in.
    std::set<std::size_t> blocks;
    for (std::size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1))
        blocks.insert(at / block);
    return blocks.size() * block;
}
// The number must stay below 1000000: markers_in expects exactly six digits followed by "-zq", so
// a seventh digit would make the marker invisible to it. The buffer leaves room for a tag of 53
// characters.
std::string marker(const char* tag, int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%s-%06d-zq", tag, n);
    return text;
}
// Markers are appended whole, so the result may run a little past `size`. For "qlsmall" and 3000,
// one marker with its bar is 18 bytes, and 167 of them make 3006 bytes.
std::string marked_content(const char* tag, std::size_t size) {
    std::string content;
    for (int i = 0; content.size() < size; ++i) content += marker(tag, i) + "|";
    return content;
}

// All three are in bytes. `free` includes what is reserved for root, `available` leaves it out, so
// their difference is the root reserve.
struct Space {
    std::uint64_t free = 0, available = 0, block = 0;
};
Space space_of(const fs::path& path) {
    struct statvfs v;
    EXPECT_EQ(::statvfs(path.c_str(), &v), 0);
    // statvfs counts both kinds of blocks in units of f_frsize, not f_bsize. The casts widen the
    // counts before the multiplication, so the product is computed in 64 bits.
    return {std::uint64_t(v.f_bfree) * v.f_frsize, std::uint64_t(v.f_bavail) * v.f_frsize, v.f_frsize};
}

// Collects full paths, folders included, so two results compare equal only if taken at the same
// mount point. Changed contents do not show here; the tests compare those separately.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
    return names;
}

// The program, a copy of it that another user may run without reading the worktree.
struct Program {
    test::TempDir dir;
    fs::path exe;
    Program() {
        // Another user needs the execute right on the folder to reach the program inside it,
        // besides the rights on the program file itself.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        exe = dir / "quelm";
        fs::copy_file(test::quelm_exe(), exe);
        fs::permissions(exe, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                 fs::perms::group_read | fs::perms::group_exec);
    }
};

// quelm's free-space prompt answered with the English word.
test::TerminalSession confirm_fill() {
    // The awaited text is the English prompt, so a run using this session must also set QUELM_LANG
    // to "en", or the answer is never typed.
    test::TerminalSession session;
    session.wait_for = "to overwrite the free space: ";
    session.typed = "yes\n";
    return session;
}

// Runs the fill in a terminal and returns what it printed and its status. For a user the started
// program is setpriv, which gives up root and then executes quelm: `setpriv --reuid=65534
// --regid=65534 --clear-groups <exe> --free-space <folder>`.
test::ChildResult fill(const Program& program, const fs::path& folder, bool as_user,
                       test::TerminalSession session = confirm_fill(), bool slow = false) {
    test::ChildRun run;
    run.env = {{"QUELM_LANG", "en"}};
    if (slow) test::use_fault_shim(run, "slow-write");
    fs::path exe = program.exe;
    if (as_user) {
        // --clear-groups drops root's supplementary groups, which would otherwise still grant
        // access that an ordinary user lacks.
        run.args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY), "--clear-groups",
                    exe.string()};
        exe = "/usr/bin/setpriv";
    }
    // These follow the program's path in the setpriv case, since setpriv takes its own options
    // first and hands whatever stands after the program name to that program.
    run.args.push_back("--free-space");
    run.args.push_back(folder.string());
    return test::run_in_terminal(exe, run, session);
}

// `mkfs` is a whole command line whose first word is also the tool looked for before the test;
// `size` is in the notation of truncate.
struct ImageKind {
    const char* name;
    const char* mkfs;
    const char* size;
    bool names_in_freed_folders;  // the freed blocks of a removed folder hold its names
};
// GoogleTest prints a parameter through this operator, so a failure names the file system instead
// of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ImageKind& k) { return out << k.name; }

const ImageKind IMAGES[] = {
    {"ext4", "mkfs.ext4 -q -F", "96M", true},
    {"xfs", "mkfs.xfs -q -f", "320M", false},
};

// The parameter is the kind of image and whether the fill runs as an ordinary user rather than
// root.
class FreeSpaceImage : public ::testing::TestWithParam<std::tuple<ImageKind, bool>> {};

// Marked files are written, synced and removed, the fill runs, and then the unmounted image is
// searched as plain bytes. What may be left is bounded by the space the fill could not take.
TEST_P(FreeSpaceImage, RemovedFilesAndNamesAreGoneAndTheFilesThatRemainAreUnchanged) {
    const auto& [kind, as_user] = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    // Cuts the command at its first space, so "mkfs.ext4 -q -F" is looked up as "mkfs.ext4".
    if (!have(std::string(kind.mkfs).substr(0, std::string(kind.mkfs).find(' ')).c_str()) || !have("setpriv"))
        GTEST_SKIP() << kind.mkfs << " or setpriv is not installed";
    Program program;
    Ext4Image disk(kind.mkfs, "loop", kind.size);
    const fs::path home = disk.mount / "home";
    fs::create_directory(home);
    if (as_user) {
        // Root made the folder; without the change of owner the user could not create fill files
        // in it.
        ASSERT_EQ(::chown(home.c_str(), NOBODY, NOBODY), 0);
    }

    // Removed the ordinary way: files, and a folder of files whose names are markers.
    test::write_file(home / "gone.bin", marked_content("qlgone", 6u << 20));
    test::write_file(home / "small.txt", marked_content("qlsmall", 3000));
    fs::create_directory(home / "folder");
    for (int i = 0; i < 200; ++i)
        test::write_file(home / "folder" / (marker("qlname", i) + ".txt"), marker("qltiny", i));
    // Kept: its content must come through unchanged.
    const std::string kept_content = marked_content("qlkept", 1u << 20);
    test::write_file(home / "kept.bin", kept_content);
    // Puts the contents on the image before they are removed. Otherwise they might never leave the
    // cache, and the search of the raw blocks would find nothing even without a fill.
    shell("sync");
    shell("rm " + (home / "gone.bin").string() + " " + (home / "small.txt").string() + " && rm -r " +
          (home / "folder").string() + " && sync");
    if (as_user) {
        ASSERT_EQ(::chown(home.c_str(), NOBODY, NOBODY), 0);
    }
    const std::set<std::string> before = names_in(disk.mount);
    // Taken after the removal and before the fill, so `free` covers the blocks the removed files
    // gave back and the difference to `available` is the reserve used in the bound below.
    const Space space = space_of(disk.mount);
    // What the file system keeps for its own records, as root is told.
    const os::Result<os::VolumeSpace> told = os::real_fill_disk().volume_space(test::path_string(disk.mount));
    ASSERT_TRUE(told.ok());
    const std::uint64_t kept = told->kept_by_file_system;

    const test::ChildResult result = fill(program, home, as_user);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("Free space overwritten on " + disk.mount.string()), std::string::npos) << result.out;
    const std::size_t prompt = result.out.find("to overwrite the free space");
    // Only the text before the question is searched below, so a limit mentioned just in the final
    // report does not count as announced.
    const std::string review = result.out.substr(0, prompt);
    const std::uint64_t reserve = space.free - space.available;
    if (as_user && reserve != 0) {
        EXPECT_NE(review.find("reserved for the system (only root may write there)"), std::string::npos) << review;
    }
    if (kept != 0) {
        EXPECT_NE(review.find(" for its own records (no file may take it"), std::string::npos) << review;
    }
    EXPECT_EQ(names_in(disk.mount), before) << "a fill file was left";
    EXPECT_EQ(test::read_file(home / "kept.bin"), kept_content);
    // Must come before the image is read: unmounting writes out what the file system still holds
    // in its cache, and the raw bytes are final only then.
    disk.unmount();

    const std::string raw = test::read_file(disk.image);
    // The smallest image is 96 MiB. A failed or short read would contain no markers and let the
    // checks for removed content pass without having looked at anything.
    ASSERT_GT(raw.size(), 90u << 20);
    // Also shows that the search does find markers on the raw image: the kept file holds 61681
    // different ones (1 MiB in steps of 17 bytes), and all must turn up.
    EXPECT_EQ(markers_in(raw, "qlkept"), markers_in(kept_content, "qlkept")) << "the kept file is whole";
    for (const char* tag : {"qlgone", "qlsmall", "qltiny", "qlname"}) {
        // xfs keeps small folders inside their inodes, which are not freed blocks.
        if (std::string(tag) == "qlname" && !kind.names_in_freed_folders) {
            continue;
        }
        // What the review said is not reached bounds what is left: the file
        // system's own reserve (ext4's clusters, xfs's pool), and as a user the root reserve.
        const std::uint64_t bound = kept + (as_user ? reserve : 0);
        // With nothing kept by the file system and a run as root the bound is 0, so a single
        // surviving tag fails the test, as it counts for a whole block. The bare tag is searched,
        // so a marker cut short counts too.
        EXPECT_LE(marked_bytes(raw, tag, space.block), bound) << tag << ": left beyond what the review said";
    }
}

// Two kinds of image times two users make four tests, named like "ext4AsRoot" and "xfsAsUser".
// GoogleTest needs these names to be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Images, FreeSpaceImage, ::testing::Combine(::testing::ValuesIn(IMAGES), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "AsUser" : "AsRoot");
                         });

// Waits until the volume's free space is back to about `expected`, a few seconds at most.
bool space_back(const fs::path& mount, std::uint64_t expected) {
    // The space is polled because a file system may give back the blocks of a deleted file
    // somewhat after its last descriptor is closed. The steady clock keeps the limit independent
    // of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // Within 1 %: the file system's own records move a little.
        if (space_of(mount).free + expected / 100 >= expected) return true;
        // Tested after the space, so the volume is looked at once more even when the limit passed
        // during the sleep.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(FreeSpaceSignals, ASignalMidFillGivesTheSpaceBackAtOnceAndLeavesNoFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    Program program;
    struct Row {
        int signal;
        bool reports;
    };
    // SIGKILL cannot be caught, so that run has no chance to report or tidy up; its space and
    // names must come back through the kernel alone.
    for (const Row row : {Row{SIGINT, true}, Row{SIGTERM, true}, Row{SIGHUP, true}, Row{SIGKILL, false}}) {
        // A fresh image for each signal, so nothing one run leaves can hide or cause a failure in
        // the next. At 20 ms per MiB, 160 MiB bounds the slowed writing at about 3.2 seconds.
        Ext4Image disk("mkfs.ext4 -q -F", "loop", "160M");
        const std::set<std::string> before = names_in(disk.mount);
        const Space space = space_of(disk.mount);
        // Slow writes (20 ms per MiB): the fill lasts seconds, and the signal lands in its middle.
        test::TerminalSession session = confirm_fill();
        // Added to the session that answers the prompt, since without the confirmation there would
        // be no fill to interrupt.
        session.signal_after = " left";
        session.signals = {{300, row.signal}};
        const test::ChildResult result = fill(program, disk.mount, /*as_user=*/false, session, /*slow=*/true);
        // Copied into a string at once, as strsignal may reuse its buffer on a later call.
        const std::string name = strsignal(row.signal);
        EXPECT_TRUE(space_back(disk.mount, space.free))
            << name << ": free " << space_of(disk.mount).free << " of " << space.free;
        EXPECT_EQ(names_in(disk.mount), before) << name;
        if (row.reports) {
            EXPECT_EQ(result.status, 1) << name << result.out;
            EXPECT_NE(result.out.find("free space partly overwritten: "), std::string::npos) << name << result.out;
            EXPECT_NE(result.out.find("stopped on request"), std::string::npos) << name << result.out;
        } else {
            EXPECT_EQ(result.status, -1) << name << result.out;
        }
    }
}

// A second thread keeps writing small files from before the fill starts until after it ends. What
// it was told is on disk must read back whole, and its refusals must lie close together.
TEST(FreeSpaceSignals, AnotherProgramWritingMeanwhileLosesNothingItWrote) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    Program program;
    Ext4Image disk("mkfs.ext4 -q -F", "loop", "128M");
    const fs::path theirs = disk.mount / "theirs";
    fs::create_directory(theirs);
    std::atomic<bool> done{false};
    // Neither vector has a lock: the writer alone touches them while it runs, and the test reads
    // them only after join().
    std::vector<std::pair<fs::path, std::string>> written;
    std::vector<std::chrono::steady_clock::time_point> refused;
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            const fs::path path = theirs / ("file" + std::to_string(i));
            const std::string content = marked_content("qlother", 64 << 10) + std::to_string(i);
            FILE* f = std::fopen(path.c_str(), "wb");
            bool ok = f != nullptr && std::fwrite(content.data(), 1, content.size(), f) == content.size();
            // Lack of space may show only at fsync, because the file system can put off choosing
            // blocks, so a file counts as written only after it succeeds. `ok` stands last here
            // and in the next line so that an earlier failure does not skip the fsync or the
            // fclose.
            ok = f != nullptr && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0 && ok;
            if (f != nullptr) ok = std::fclose(f) == 0 && ok;
            if (ok) {
                written.emplace_back(path, content);
            } else {
                refused.push_back(std::chrono::steady_clock::now());
                // Removes a partly written file; where fopen made none, remove just returns false.
                fs::remove(path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const test::ChildResult result = fill(program, disk.mount, /*as_user=*/false);
    // Set only after the fill has returned, so the writer overlaps its whole length, including the
    // moment the volume is full.
    done = true;
    writer.join();
    EXPECT_EQ(result.status, 0) << result.out;
    // Without this the loop below would pass on an empty list, having proved nothing.
    ASSERT_FALSE(written.empty());
    for (const auto& [path, content] : written) EXPECT_EQ(test::read_file(path), content) << path;
    // Refused only while the volume was full: a short moment, not the fill's length.
    if (!refused.empty()) {
        // Measures from the first refusal to the last, so a single one gives zero.
        EXPECT_LT(refused.back() - refused.front(), std::chrono::seconds(2)) << refused.size() << " writes refused";
    }
    // And it writes again afterwards.
    test::write_file(theirs / "after", "after");
    EXPECT_EQ(test::read_file(theirs / "after"), "after");
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// What the program refuses, with its reason and status 1, before anything is written.
TEST(FreeSpaceRefusals, EachWithItsReasonAndNothingWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    Program program;
    Ext4Image disk("mkfs.ext4 -q -F", "loop", "32M");
    Ext4Image read_only("mkfs.ext4 -q -F", "loop,ro", "32M");
    test::write_file(disk.mount / "file", "x");
    // Owned by root with mode 0755: the other user may enter and list it but not create a file
    // there.
    const fs::path locked = disk.mount / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                fs::perms::group_exec | fs::perms::others_exec);
    struct Row {
        fs::path path;
        bool as_user;
        std::string reason;
    };
    const Row rows[] = {
        {disk.mount / "missing", false, "does not exist"},
        {disk.mount / "file", false, "not a folder"},
        {read_only.mount, false, "lies on a read-only volume"},
        // Another user's folder, and a temporary folder on another volume.
        {locked, true, "the volume takes no file here: permission denied"},
    };
    const std::set<std::string> before = names_in(disk.mount);
    const Space space = space_of(disk.mount);
    for (const Row& row : rows) {
        test::ChildRun run;
        // TMPDIR lies outside the image, so it offers no folder on the same volume for the fill to
        // move to, which is the way out the next test relies on.
        run.env = {{"QUELM_LANG", "en"}, {"TMPDIR", "/tmp"}, {"XDG_RUNTIME_DIR", std::nullopt}};
        fs::path exe = program.exe;
        if (row.as_user) {
            run.args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY), "--clear-groups",
                        exe.string()};
            exe = "/usr/bin/setpriv";
        }
        run.args.push_back("--free-space");
        run.args.push_back(row.path.string());
        // Run without a terminal, which keeps output and errors apart: the refusal must be the
        // whole of the error text, and an empty output shows that no review was printed first.
        const test::ChildResult r = test::run_program(exe, run);
        EXPECT_EQ(r.status, 1) << row.path << r.err;
        EXPECT_EQ(r.out, "") << row.path;
        EXPECT_EQ(r.err, "\u2717 Free space NOT overwritten: " + row.path.string() + " \u2013 " + row.reason + "\n")
            << row.path;
    }
    EXPECT_EQ(names_in(disk.mount), before);
    EXPECT_GE(space_of(disk.mount).free, space.free);
}

TEST(FreeSpaceRefusals, AFolderThisUserMayNotWriteIntoSendsTheFillToTheTemporaryFolderOfItsVolume) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    Program program;
    Ext4Image disk("mkfs.ext4 -q -F", "loop", "48M");
    const fs::path temp = disk.mount / "tmp";
    fs::create_directory(temp);
    // The root of the new file system belongs to root, so this folder is the place on the volume
    // that the user may write into.
    ASSERT_EQ(::chown(temp.c_str(), NOBODY, NOBODY), 0);
    test::ChildRun run;
    // Unlike in the refusals above, the temporary folder lies on the volume to be filled, so files
    // made there take the same free blocks.
    run.env = {{"QUELM_LANG", "en"}, {"TMPDIR", temp.string()}, {"XDG_RUNTIME_DIR", std::nullopt}};
    run.args = {"--reuid=" + std::to_string(NOBODY),
                "--regid=" + std::to_string(NOBODY),
                "--clear-groups",
                program.exe.string(),
                "--free-space",
                disk.mount.string()};
    const test::ChildResult r = test::run_in_terminal("/usr/bin/setpriv", run, confirm_fill());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("fill files go into the temporary folder " + temp.string()), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("copies of deleted names in the journal of " + disk.mount.string() + " (run as root to clear it)"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Free space overwritten on " + disk.mount.string()), std::string::npos) << r.out;
    // The fill files went into this folder, so it must be empty again once the run is over.
    EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// A copy-on-write volume: the review says before the question that old copies stay.
TEST(FreeSpaceReview, ACopyOnWriteVolumeSaysWhatItKeeps) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    if (!have("mkfs.btrfs")) GTEST_SKIP() << "mkfs.btrfs is not installed";
    Ext4Image disk("mkfs.btrfs -q -f", "loop", "160M");
    test::ChildRun run;
    run.env = {{"QUELM_LANG", "en"}};
    // With --dry-run there is no question to answer, so the run needs no terminal session.
    run.args = {"--free-space", "--dry-run", disk.mount.string()};
    const test::ChildResult r = test::run_quelm(run);
    EXPECT_EQ(r.status, 0) << r.err;
    // The explicit std::string gives all three elements one type, which the braced list needs.
    for (const std::string& said :
         {std::string("  file system: btrfs\n"),
          "\u26a0 " + disk.mount.string() +
              ": copy-on-write file system (btrfs) \u2013 an overwrite may not reach the "
              "old content there; only full-disk encryption protects it.\n",
          std::string("  \u2013 earlier copies and snapshots kept by the file system (btrfs)\n")}) {
        EXPECT_NE(r.out.find(said), std::string::npos) << said << r.out;
    }
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// Where the file system makes no nameless files: named ones in a fresh
// folder, each unlinked at once, so that a killed run leaves at most that
// empty folder, which the next run removes.
TEST(FreeSpaceNamedFill, AKilledRunLeavesAnEmptyFolderAtMostAndTheNextRunRemovesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    Program program;
    Ext4Image disk("mkfs.ext4 -q -F", "loop", "128M");
    const std::set<std::string> before = names_in(disk.mount);
    const Space space = space_of(disk.mount);
    // Beside the mount point, not under it, so the log neither takes space on the volume nor
    // appears in names_in().
    const fs::path log = disk.dir / "shim.log";
    test::ChildRun run;
    run.env = {{"QUELM_LANG", "en"}};
    // "tmpfile" makes the nameless open fail, which forces the named files; "slow-write" stretches
    // the fill so that the kill lands while it is under way.
    test::use_fault_shim(run, "tmpfile,slow-write", log);
    run.args = {"--free-space", disk.mount.string()};
    test::TerminalSession session = confirm_fill();
    session.signal_after = " left";
    session.signals = {{300, SIGKILL}};
    const test::ChildResult killed = test::run_in_terminal(program.exe, run, session);
    EXPECT_EQ(killed.status, -1) << killed.out;
    // Proves that the nameless open was really refused; otherwise the checks below would be about
    // the ordinary fill.
    EXPECT_NE(test::read_file(log).find("openat O_TMPFILE refused"), std::string::npos)
        << "the named files were not used";
    EXPECT_TRUE(space_back(disk.mount, space.free));
    // Nothing but the empty folder of the fill's prefix that the kill kept from going.
    std::set<std::string> left = names_in(disk.mount);
    // Takes away what was there before, lost+found for example, so that `left` holds just what the
    // killed run added.
    for (const std::string& name : before) left.erase(name);
    // Exactly one, not at most one: the next run must find a leftover folder, or its removal would
    // go untested.
    EXPECT_EQ(left.size(), 1u);
    for (const std::string& name : left) {
        // rfind with position 0 can match only at the start, so a result of 0 means that the name
        // begins with the prefix.
        EXPECT_EQ(fs::path(name).filename().string().rfind(os::FILL_FOLDER_PREFIX, 0), 0u) << name;
        EXPECT_TRUE(fs::is_directory(name) && fs::is_empty(name)) << name;
    }

    // The next run fills with named files too, and leaves nothing at all.
    test::ChildRun again;
    again.env = {{"QUELM_LANG", "en"}};
    test::use_fault_shim(again, "tmpfile");
    again.args = {"--free-space", disk.mount.string()};
    const test::ChildResult r = test::run_in_terminal(program.exe, again, confirm_fill());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Free space overwritten on " + disk.mount.string()), std::string::npos) << r.out;
    // Equality with the first listing covers both folders, the one left by the killed run and the
    // one this run made for itself.
    EXPECT_EQ(names_in(disk.mount), before);
    EXPECT_TRUE(space_back(disk.mount, space.free));
}

}  // namespace
}  // namespace quelm
