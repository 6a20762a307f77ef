// Races with symbolic links, on the real file system (Wine cannot show Linux links as links).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using test::path_string;

struct Outside {
    test::TempDir dir;
    fs::path file = dir / "outside.txt";
    fs::path folder = dir / "outfolder";
    Outside() {
        test::write_file(file, "outside content");
        fs::create_directory(folder);
        test::write_file(folder / "x", "outside folder content");
    }
    void expect_unchanged() const {
        EXPECT_EQ(test::read_file(file), "outside content");
        EXPECT_EQ(test::read_file(folder / "x"), "outside folder content");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
};

class NullObserver : public RunObserver {};

// An entry swapped for a link to something outside after planning is never
// followed: each planned entry fails as changed, nothing is written, the link stays.
TEST(WipeRacePosix, EntryReplacedBySymlinkToOutside) {
    struct Row {
        const char* name;
        // Makes the item in `dir`, plans it, swaps it for a link into `outside`; returns the plan and the link.
        std::function<std::pair<std::vector<PlanEntry>, fs::path>(const fs::path& dir, const Outside& outside)> swap;
    };
    const Row rows[] = {
        {"file to an outside file",
         [](const fs::path& dir, const Outside& outside) {
             const fs::path file = dir / "a.txt";
             test::write_file(file, "original");
             std::vector<PlanEntry> entries = {test::entry_for(file)};
             fs::remove(file);
             fs::create_symlink(outside.file, file);
             return std::pair{entries, file};
         }},
        {"folder to an outside folder",
         [](const fs::path& dir, const Outside& outside) {
             const fs::path folder = dir / "f";
             fs::create_directory(folder);
             test::write_file(folder / "x", "inside");
             std::vector<PlanEntry> entries = {test::entry_for(folder / "x"), test::entry_for(folder)};
             fs::remove_all(folder);
             fs::create_directory_symlink(outside.folder, folder);
             return std::pair{entries, folder};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outside outside;
        test::TempDir dir;
        const auto [entries, link] = row.swap(dir.path(), outside);

        test::SeamFs seam;
        NullObserver none;
        const Outcome o = run_plan(entries, 8, seam.disk(), seam, none);
        ASSERT_EQ(o.failures.size(), entries.size());
        for (const Failure& failure : o.failures)
            EXPECT_EQ(failure.reason.kind, ReasonKind::Changed) << os::to_display(failure.path);
        EXPECT_TRUE(seam.writes.empty());
        EXPECT_TRUE(fs::is_symlink(link));
        outside.expect_unchanged();
    }
}

// Opening a FIFO or device node for writing can already act on it (a reader
// sees a writer come and go, a tape rewinds), so a file swapped for one must
// not even be opened for writing. inotify reports every such open.
TEST(WipeRacePosix, FileReplacedByFifoIsNeverOpenedForWriting) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "original");
    const std::vector<PlanEntry> entries = {test::entry_for(file)};
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);  // lets a writer's open succeed
    ASSERT_GE(reader, 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);

    NullObserver none;
    const Outcome o = run_plan(entries, 8, os::real_disk(), os::real_fs(), none);
    ASSERT_EQ(o.failures.size(), 1u);
    EXPECT_EQ(o.failures[0].reason.kind, ReasonKind::Changed);
    char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(fs::is_fifo(file));
    ::close(watch);
    ::close(reader);
}

// ext4 hands a deleted file's inode number to the next new file at once, and
// a file made within the same clock tick has the same birth time: a file
// recreated under the confirmed name while the prompt waits, or under the
// random name a name-only removal has just given it, is still another file and
// is left intact. (While a file is being overwritten its number cannot come
// back: the run holds it open until its name is gone.)
TEST(WipeRacePosix, RecreatedFileWithTheSameNumberIsNotTouched) {
    for (const bool after_rename : {false, true}) {
        SCOPED_TRACE(after_rename ? "under a random name" : "at the prompt");
        // Another process may take the freed number first and keep it (tests
        // and builds run side by side): then the case is made again with a
        // new file, so only a number that never comes back leaves it unmade.
        for (int round = 0; round < 20; ++round) {
            test::TempDir dir;
            const fs::path file = dir / "a.txt";
            test::write_file(file, "original");
            const PlanEntry entry = test::entry_for(file);
            bool same_number = false;
            // Every try keeps its file, so each one gets a new number and the
            // freed one comes back as soon as a process that took it lets it go.
            auto recreate = [&](const fs::path& at) {
                fs::remove(at);
                for (int attempt = 0; attempt < 200 && !same_number; ++attempt) {
                    const fs::path candidate = dir / ("candidate-" + std::to_string(attempt));
                    test::write_file(candidate, "someone else's");
                    same_number = test::entry_for(candidate).identity.file_index == entry.identity.file_index;
                    if (same_number) fs::rename(candidate, at);
                }
            };
            test::SeamFs seam;
            fs::path recreated = file;
            if (after_rename) {
                seam.after_rename = [&](const PathString&, const PathString& to) {
                    if (recreated != file) return;
                    recreated = to;
                    recreate(recreated);
                };
            } else {
                recreate(file);
            }
            test::SeamWipe wiping(seam);
            std::optional<ReasonKind> reason;
            bool failed = true;
            if (after_rename) {
                reason = test::failed_with(wiping.remove(entry, /*as_folder=*/false));
            } else {
                const EntryResult result = wiping.wipe(entry);
                failed = !result.ok();
                if (failed) reason = result.error().kind;
            }
            if (!same_number && round + 1 < 20) continue;
            EXPECT_TRUE(same_number) << "the number was not reused in 20 rounds: the case did not arise";
            EXPECT_TRUE(failed);
            EXPECT_EQ(reason, ReasonKind::Changed);
            EXPECT_EQ(test::read_file(recreated), "someone else's");
            EXPECT_TRUE(seam.writes.empty());
            break;
        }
    }
}

// Another item swapped in under the entry's name between the check and the
// first rename (a rename goes by name here) is put back under that name and
// the entry fails as changed: nothing is left under a random name.
class SwappedBeforeRename : public ::testing::TestWithParam<bool /*as_folder*/> {};

TEST_P(SwappedBeforeRename, OtherItemKeepsItsName) {
    Outside outside;
    test::TempDir dir;
    const fs::path planned = dir / "p", other = dir / "o";
    if (GetParam())
        fs::create_directory(planned);
    else
        test::write_file(planned, "planned");
    fs::create_directory_symlink(outside.folder, other);
    const PlanEntry entry = test::entry_for(planned);

    test::SeamFs seam;
    int swaps = 0;
    seam.before_rename = [&](const PathString& from) {
        if (from != path_string(planned) || swaps++ != 0) return;
        ASSERT_EQ(::renameat2(AT_FDCWD, planned.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
    };
    test::SeamWipe wiping(seam);
    const Step removed = wiping.remove(entry, GetParam());
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(test::failed_with(removed), ReasonKind::Changed);
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().left_as.empty());
    outside.expect_unchanged();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // The link is where the rename found it, the planned item where the swap put it.
    ASSERT_TRUE(fs::is_symlink(planned));
    EXPECT_EQ(fs::read_symlink(planned), outside.folder);
    EXPECT_TRUE(test::entry_for(other).identity.same_item(entry.identity));
}

INSTANTIATE_TEST_SUITE_P(Entries, SwappedBeforeRename, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "folder" : "file"); });

TEST(RunPlanPosix, LinkIsRemovedAndItsTargetUntouched) {
    Outside outside;
    test::TempDir dir;
    const fs::path link = dir / "link", dlink = dir / "dlink";
    fs::create_symlink(outside.file, link);
    fs::create_directory_symlink(outside.folder, dlink);
    const std::vector<PlanEntry> entries = {test::entry_for(link), test::entry_for(dlink)};
    ASSERT_EQ(entries[0].identity.kind, EntryKind::Link);

    test::SeamFs seam;
    NullObserver none;
    const Outcome o = run_plan(entries, 0, seam.disk(), seam, none);
    EXPECT_EQ(o.deleted, 2u);
    EXPECT_TRUE(o.failures.empty());
    EXPECT_EQ(seam.renamed_to.size(), 6u);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    outside.expect_unchanged();
}

}  // namespace
}  // namespace quelm
