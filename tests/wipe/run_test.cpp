// run_plan and the window run over real folders, with faults through the seam.
#include "wipe/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "lang/lang.h"
#include "support/temp_dir.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using test::path_string;

// Records the notifications as a line of text.
class Recorder : public RunObserver {
public:
    // One string holds every notification, so a single comparison checks their order as well as
    // their numbers. Each token ends with a space, which is why the expected texts do too.
    std::string log;
    void started(std::uint64_t e, std::uint64_t b) override {
        log += "S" + std::to_string(e) + "/" + std::to_string(b) + " ";
    }
    void chunk_written(std::uint64_t b) override { log += "c" + std::to_string(b) + " "; }
    void entry_finished() override { log += "E "; }
};

// A plan without entries still announces its start with zero totals and ends without a failure. A
// refused random source differs: there the log stays empty.
TEST(RunPlan, EmptyPlan) {
    test::SeamFs seam;
    Recorder rec;
    const Outcome o = run_plan({}, 0, seam.disk(), seam, rec);
    EXPECT_EQ(o.deleted, 0u);
    EXPECT_TRUE(o.name_only.empty());
    EXPECT_TRUE(o.failures.empty());
    EXPECT_EQ(rec.log, "S0/0 ");
}

// The plan mixes a file of two chunks, a small file, a file with a second name outside the plan,
// and two folders. Besides the outcome, the written bytes are compared with a replay of the
// keystream, so a second random source, or the same one used in another order, would fail here.
TEST(RunPlan, FilesHardLinkAndFoldersInOrderWithTheKeystreamInOneSequence) {
    test::TempDir dir;
    const fs::path top = dir / "top", sub = top / "sub";
    fs::create_directories(sub);
    // One byte more than a chunk makes the overwrite take two writes, logged as c1048576 and c1.
    test::write_file(sub / "big", std::string(CHUNK_SIZE + 1, 'b'));
    test::write_file(top / "small", "12345");
    test::write_file(top / "linked", "still here");
    // The second name keeps the data reachable after the plan's name is gone. Overwriting would
    // destroy what outside-name still shows, so this entry may lose only its name.
    fs::create_hard_link(top / "linked", dir / "outside-name");
    // Contents come before their folder, and sub before top, because a folder can go only once it
    // is empty.
    const std::vector<PlanEntry> entries = {test::entry_for(sub / "big"), test::entry_for(top / "small"),
                                            test::entry_for(top / "linked"), test::entry_for(sub),
                                            test::entry_for(top)};

    test::SeamFs seam;
    Recorder rec;
    // The byte total covers only what is to be overwritten: 1048577 for big and 5 for small make
    // 1048582. The 10 bytes of linked are left out.
    const Outcome o = run_plan(entries, CHUNK_SIZE + 6, seam.disk(), seam, rec);

    EXPECT_EQ(o.deleted, 5u);
    // An entry that lost only its name is listed here and still counts among the five deleted.
    EXPECT_EQ(o.name_only, std::vector<PathString>{test::path_string(top / "linked")});
    EXPECT_TRUE(o.failures.empty());
    // linked, sub and top each finish with an E and no chunk before it, since nothing of theirs is
    // overwritten.
    EXPECT_EQ(rec.log, "S5/1048582 c1048576 c1 E c5 E E E E ");
    EXPECT_FALSE(fs::exists(top));
    EXPECT_EQ(test::read_file(dir / "outside-name"), "still here");

    // One keystream: big's bytes, its three names, then small's bytes.
    RandomSource replay = RandomSource::with_key(test::TEST_KEY);
    std::vector<std::uint8_t> want;
    // The fills are asked for in the same sizes as the chunks: first the full chunk, then the one
    // byte left over.
    for (std::size_t n : {CHUNK_SIZE, std::size_t(1)}) {
        const std::uint8_t* p = replay.fill(n);
        want.insert(want.end(), p, p + n);
    }
    // The names themselves are not needed. Drawing them moves the replay past the part of the
    // stream that the renames used, so that the next fill yields small's bytes.
    for (int i = 0; i < 3; ++i) (void)random_name(replay, 8);
    const std::uint8_t* p = replay.fill(5);
    want.insert(want.end(), p, p + 5);
    std::vector<std::uint8_t> written;
    for (const auto& w : seam.writes) written.insert(written.end(), w.bytes.begin(), w.bytes.end());
    EXPECT_TRUE(written == want) << "bytes written differ from the single keystream";
}

// The faults strike at different steps: two at opening, one at writing, one after a rename. The
// folder then fails because some of its files remain, and the entry behind it must still be
// deleted.
TEST(RunPlan, FaultsEndOnTheirOwnEntryAndTheRunGoesOn) {
    test::TempDir dir;
    const fs::path d = dir / "d";
    fs::create_directory(d);
    const fs::path denied = d / "denied", shared = d / "shared", full = d / "full", vanish = d / "vanish",
                   ok = d / "ok", after = dir / "after";
    for (const auto& f : {denied, shared, vanish, ok, after}) test::write_file(f, "");
    test::write_file(full, "0123456789");
    std::vector<PlanEntry> entries;
    // d follows its contents, and after comes last, outside d, to show that the run continues past
    // a failed folder.
    for (const auto& f : {denied, shared, full, vanish, ok, d, after}) entries.push_back(test::entry_for(f));

    const os::OsError sharing{32, os::ErrorKind::Other,
                              "The process cannot access the file because it is being used by another process."};
    const os::OsError disk_full{28, os::ErrorKind::Other, "No space left on device"};
    test::SeamFs seam;
    seam.on_open = [&](const PathString& p) -> std::optional<os::OsError> {
        if (p == test::path_string(denied))
            return os::OsError{13, os::ErrorKind::PermissionDenied, "Permission denied"};
        if (p == test::path_string(shared)) return sharing;
        return std::nullopt;
    };
    seam.on_write = [&](std::size_t) -> std::optional<os::OsError> { return disk_full; };  // only "full" has bytes
    // The hook compares the old name, so it acts only on the rename away from the planned name. It
    // deletes the file under its new name, and the run's next step on it finds nothing.
    seam.after_rename = [&](const PathString& from, const PathString& to) {
        if (from == test::path_string(vanish)) fs::remove(fs::path(to));  // another program deletes it meanwhile
    };
    Recorder rec;
    // Only full has content, so the announced total is its 10 bytes.
    const Outcome o = run_plan(entries, 10, seam.disk(), seam, rec);

    // Two deletions and the five failures below account for all seven entries.
    EXPECT_EQ(o.deleted, 2u);  // ok and after
    // Each failure with its kind and the system's error it carries (Other: none).
    using Seen = std::tuple<PathString, ReasonKind, os::ErrorKind, int>;
    // The rows stand in plan order, because the comparison is between vectors and so checks the
    // order of the failures too.
    const std::vector<Seen> want = {
        {test::path_string(denied), ReasonKind::IoError, os::ErrorKind::PermissionDenied, 13},
        {test::path_string(shared), ReasonKind::IoError, os::ErrorKind::Other, 32},
        {test::path_string(full), ReasonKind::OverwriteFailed, os::ErrorKind::Other, 28},
        {test::path_string(vanish), ReasonKind::IoError, os::ErrorKind::NotFound, 0},
        {test::path_string(d), ReasonKind::NotEmpty, os::ErrorKind::Other, 0},
    };
    std::vector<Seen> got;
    for (const Failure& f : o.failures) {
        // A reason without a system error is read as a default one, which gives the Other and 0
        // expected for d.
        const os::OsError none;
        const os::OsError& e = f.reason.error ? *f.reason.error : none;
        // Where the system's number differs by platform, its kind says enough.
        got.emplace_back(f.path, f.reason.kind, e.kind, e.kind == os::ErrorKind::NotFound ? 0 : e.code);
        // No failure here leaves an item under a random name: four entries keep their own names,
        // and the vanished file no longer exists.
        EXPECT_TRUE(f.reason.left_as.empty()) << describe(f.reason);
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::exists(denied) && fs::exists(shared) && fs::exists(d));
    // The very first write was refused, so the old content is whole and the file still has its
    // planned name.
    EXPECT_EQ(test::read_file(full), "0123456789");
    EXPECT_FALSE(fs::exists(ok) || fs::exists(after) || fs::exists(vanish));
    // Every name left in d is one of the plan's own: the vanished object took its random name with it.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(d)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"denied", "full", "shared"}));
}

// A removal the system reports done while the name stays (another program
// holds the item with FILE_SHARE_DELETE on Windows; a mount under Wine) is
// no deletion: the entry fails and is not counted.
TEST(RunPlan, RemovalThatLeavesTheNameFailsTheEntry) {
    test::TempDir dir;
    const fs::path held = dir / "held", ok = dir / "ok", folder = dir / "folder";
    test::write_file(held, "secret");
    test::write_file(ok, "x");
    fs::create_directory(folder);
    std::vector<PlanEntry> entries;
    for (const auto& f : {held, ok, folder}) entries.push_back(test::entry_for(f));

    test::SeamFs seam;
    // The item is recognised by identity and not by path, since it bears a random name by the time
    // it is removed. entries[1] is ok, the one item whose removal takes effect.
    seam.removal_leaves_name = [&](const FileIdentity& item) { return !item.same_item(entries[1].identity); };
    Recorder rec;
    const Outcome o = run_plan(entries, 7, seam.disk(), seam, rec);

    EXPECT_EQ(o.deleted, 1u);
    EXPECT_FALSE(fs::exists(ok));
    // Both are still there, under the last of their random names, and each reason names its own.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    // Both sizes are asserted before the failures are indexed below.
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(o.failures.size(), 2u);
    EXPECT_EQ(o.failures[0].path, test::path_string(held));
    EXPECT_EQ(o.failures[1].path, test::path_string(folder));
    for (const Failure& f : o.failures) {
        SCOPED_TRACE(describe(f.reason));
        EXPECT_EQ(f.reason.kind, ReasonKind::StillPresent);
        // left_as is a bare file name, not a path, so it can be looked up directly among the names
        // found in the folder.
        EXPECT_EQ(left.count(f.reason.left_as), 1u);
    }
    // Each name was found among the two leftovers. Being different, they cover both, and neither
    // failure points to the other's item.
    EXPECT_NE(o.failures[0].reason.left_as, o.failures[1].reason.left_as);
}

// Without random bytes neither an overwrite nor a random name is possible, so every entry fails,
// the folder included, and nothing on the disk changes.
TEST(RunPlan, RandomSourceDownTouchesNothing) {
    test::TempDir dir;
    std::vector<PlanEntry> entries;
    for (const char* n : {"1", "2", "3", "4"}) {
        test::write_file(dir / n, n);
        entries.push_back(test::entry_for(dir / n));
    }
    fs::create_directory(dir / "f");
    entries.push_back(test::entry_for(dir / "f"));
    test::SeamFs seam;
    seam.random_down = true;
    Recorder rec;
    const Outcome o = run_plan(entries, 4, seam.disk(), seam, rec);
    EXPECT_EQ(o.deleted, 0u);
    ASSERT_EQ(o.failures.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(o.failures[i].path, entries[i].path);
        EXPECT_EQ(o.failures[i].reason.kind, ReasonKind::NoRandomSource);
        ASSERT_TRUE(o.failures[i].reason.error);
        // A refused source shows as an unexpected situation.
        EXPECT_EQ(o.failures[i].reason.error->kind, os::ErrorKind::Unexpected);
        EXPECT_EQ(describe(o.failures[i].reason), "Zufallsquelle: unexpected situation");
    }
    // Not even the start is announced: the source is found refused before the first notification.
    EXPECT_EQ(rec.log, "");
    EXPECT_TRUE(seam.writes.empty() && seam.renamed_to.empty());
    // Each file was given its own name as content, so the name serves as the expected text.
    for (const char* n : {"1", "2", "3", "4"}) EXPECT_EQ(test::read_file(dir / n), n);
    EXPECT_TRUE(fs::is_directory(dir / "f"));
}

TEST(WindowRun, PublishesProgressThenTheOutcome) {
    test::TempDir dir;
    test::write_file(dir / "a", std::string(3 * 1024, 'a'));
    test::write_file(dir / "b", "b");
    Plan plan;
    plan.entries = {test::entry_for(dir / "a"), test::entry_for(dir / "b")};
    plan.bytes = 3 * 1024 + 1;
    auto progress = std::make_shared<Progress>();
    // Atomic, because the callback may run on another thread than the one that waits here.
    std::atomic<int> repaints{0};
    ASSERT_TRUE(start_window_run(
        plan, progress, [&] { ++repaints; }, os::real_disk(), os::real_fs()));

    std::optional<Outcome> result;
    // 6000 rounds of 10 milliseconds make the minute. If the run never ends, the assertion after
    // the loop fails instead of the test hanging.
    for (int i = 0; i < 6000 && !result; ++i) {  // waits for the end, at most a minute
        {
            // The result and the counters are read under one lock, so they belong to the same
            // moment: once a result is there, the counters must already be final.
            std::lock_guard lock(progress->mutex);
            if (progress->result) {
                result = progress->result;
                EXPECT_EQ(progress->done, 2u);
                EXPECT_EQ(progress->total, 2u);
                EXPECT_EQ(progress->bytes_done, 3u * 1024 + 1);
                EXPECT_EQ(progress->bytes_total, 3u * 1024 + 1);
            }
        }
        // The sleep lies outside the locked block. Holding the mutex here would keep the run from
        // publishing its progress.
        if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->deleted, 2u);
    EXPECT_TRUE(result->failures.empty());
    // started, two chunks, two entries, the outcome.
    EXPECT_EQ(repaints.load(), 6);
    EXPECT_FALSE(fs::exists(dir / "a") || fs::exists(dir / "b"));
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// Asks for a stop once `after_chunks` chunks have been written (0: from the start).
class StopAfter final : public RunObserver {
public:
    explicit StopAfter(int after_chunks) : left_(after_chunks) {}
    void chunk_written(std::uint64_t) override { --left_; }
    // The counter may fall below zero, and the comparison still holds, so a stop once asked for is
    // never withdrawn. With 1, the first chunk brings it to 0 and the next question is answered
    // with yes.
    bool stop_requested() override { return left_ <= 0; }

private:
    int left_;
};

// The first file has three chunks, and the stop comes before, between or after them. Whatever
// happens to that file, the second file and the folder must be reported as not touched and be
// found unchanged.
TEST(RunPlan, AStopEndsTheFileInHandAtItsChunkAndTouchesNoLaterEntry) {
    constexpr ReasonKind not_touched = ReasonKind::InterruptedUntouched;
    struct Case {
        const char* label;
        int stop_after_chunks;
        bool first_gone;            // its overwrite was complete: cut, renamed and removed all the same
        std::size_t first_changed;  // bytes of the first file overwritten when it keeps its name
        // Empty when the first file is deleted and so has no failure of its own.
        std::optional<ReasonKind> first_reason;
    };
    const Case cases[] = {
        {"before the first entry", 0, false, 0, not_touched},
        {"after one chunk of three", 1, false, CHUNK_SIZE, ReasonKind::InterruptedPartly},
        {"after two chunks of three", 2, false, 2 * CHUNK_SIZE, ReasonKind::InterruptedPartly},
        {"after the last chunk", 3, true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string first_data(3 * CHUNK_SIZE, 'f');
        test::write_file(dir / "first", first_data);
        test::write_file(dir / "second", "second file");
        fs::create_directory(dir / "folder");
        const std::vector<PlanEntry> entries = {test::entry_for(dir / "first"), test::entry_for(dir / "second"),
                                                test::entry_for(dir / "folder")};
        test::SeamFs seam;
        StopAfter stop(c.stop_after_chunks);
        // The 11 are the bytes of "second file", which count in the total although they are never
        // overwritten.
        const Outcome o = run_plan(entries, first_data.size() + 11, seam.disk(), seam, stop);

        std::vector<std::pair<PathString, ReasonKind>> want;
        // The failures are expected in plan order, with the first file's in front only if it has
        // one. That makes two failures after the last chunk and three in the other cases.
        if (c.first_reason) want.emplace_back(path_string(dir / "first"), *c.first_reason);
        want.emplace_back(path_string(dir / "second"), not_touched);
        want.emplace_back(path_string(dir / "folder"), not_touched);
        ASSERT_EQ(o.failures.size(), want.size()) << c.label;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(o.failures[i].path, want[i].first) << c.label << " #" << i;
            EXPECT_EQ(o.failures[i].reason.kind, want[i].second) << c.label << " #" << i;
        }
        EXPECT_EQ(o.deleted, c.first_gone ? 1u : 0u) << c.label;
        EXPECT_EQ(fs::exists(dir / "first"), !c.first_gone) << c.label;
        if (!c.first_gone) {
            const std::string now = test::read_file(dir / "first");
            // A file stopped partway is not cut: it keeps its full length, which the comparisons
            // of its parts below rely on.
            ASSERT_EQ(now.size(), first_data.size()) << c.label;
            // Everything behind the last written chunk is still the old data. After one chunk of
            // three, that is the last 2097152 bytes; with a stop from the start, it is the whole
            // file.
            EXPECT_EQ(now.substr(c.first_changed), first_data.substr(c.first_changed)) << c.label;
            // Each chunk is compared by itself, so one left unwritten cannot hide behind another
            // that changed. When nothing was overwritten, the loop does not run.
            for (std::size_t at = 0; at < c.first_changed; at += CHUNK_SIZE)
                EXPECT_NE(now.substr(at, CHUNK_SIZE), first_data.substr(at, CHUNK_SIZE)) << c.label << " @" << at;
        }
        EXPECT_EQ(test::read_file(dir / "second"), "second file") << c.label;
        EXPECT_TRUE(fs::is_directory(dir / "folder")) << c.label;
    }
}

// The removal fails after the renames, so the file stays under a name the user never saw. The
// report must keep the planned path and also give the present name.
TEST(RunPlan, AFailureUnderARandomNameSaysWhereTheLeftoverIs) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", "content");
    test::SeamFs seam;
    seam.on_remove_name = [](const PathString&) { return os::OsError::from_code(5); };
    Recorder rec;
    const Outcome o = run_plan({test::entry_for(dir / "a.txt")}, 7, seam.disk(), seam, rec);

    ASSERT_EQ(o.failures.size(), 1u);
    // The file goes through three random names, and the last is the one it keeps. The assertion
    // also makes sure that back() has an element to return.
    ASSERT_EQ(seam.renamed_to.size(), 3u);
    const fs::path left = fs::path(seam.renamed_to.back());
    EXPECT_TRUE(fs::exists(left));
    EXPECT_EQ(o.failures[0].path, path_string(dir / "a.txt"));
    const Reason& reason = o.failures[0].reason;
    EXPECT_EQ(reason.left_as, left.filename().string());
    // The reason of the failed step, unchanged.
    EXPECT_EQ(reason.kind, ReasonKind::IoError);
    ASSERT_TRUE(reason.error);
    EXPECT_EQ(reason.error->code, 5);
}

TEST(RunPlan, ANameGainedDuringTheOverwriteIsReportedApart) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", std::string(2 * CHUNK_SIZE, 'a'));
    test::SeamFs seam;
    // Another program links the file while its first chunk is written. Windows
    // may refuse the new name while the file is open without sharing; then there
    // is nothing to report.
    bool linked = false;
    seam.on_write = [&](std::size_t index) -> std::optional<os::OsError> {
        std::error_code ec;
        // The form with an error code does not throw, so a refused link merely leaves linked false
        // and the overwrite continues.
        if (index == 0) fs::create_hard_link(dir / "a.txt", dir / "other-name", ec);
        if (index == 0) linked = !ec;
        return std::nullopt;
    };
    Recorder rec;
    const Outcome o = run_plan({test::entry_for(dir / "a.txt")}, 2 * CHUNK_SIZE, seam.disk(), seam, rec);

    EXPECT_TRUE(o.failures.empty());
    // The new name does not end the overwrite: the second chunk is written as well.
    EXPECT_EQ(seam.bytes_written(), 2 * CHUNK_SIZE);
    if (!linked) {
        EXPECT_TRUE(o.gained_name.empty());
        return;
    }
    // name_only is for a file whose content was left alone because of another name. This one was
    // overwritten before it was removed, so it appears under gained_name instead and counts as
    // deleted.
    EXPECT_TRUE(o.name_only.empty());
    EXPECT_EQ(o.gained_name, std::vector<PathString>{path_string(dir / "a.txt")});
    EXPECT_EQ(o.deleted, 1u);
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    // The other name holds the overwritten, cut file.
    EXPECT_EQ(fs::file_size(dir / "other-name"), 0u);
}

// What both reports count as securely deleted, and when they say that count at all.
TEST(Outcome, SecurelyDeletedLeavesOutWhatMayKeepItsOldContent) {
    // The secure count is the deleted entries less those whose old content may remain, so 3 and 1
    // give 2. A count of zero is said only when nothing was deleted at all.
    struct Case {
        std::uint64_t deleted, may_remain, secure;
        bool said;
    };
    const Case cases[] = {
        {0, 0, 0, true},   // nothing deleted, nothing left behind: "0 entries"
        {3, 0, 3, true},   // all reached their old bytes
        {3, 1, 2, true},   // some did
        {3, 3, 0, false},  // none did: only the may-remain line is said
        {1, 1, 0, false},
    };
    for (const Case& c : cases) {
        Outcome outcome;
        outcome.deleted = c.deleted;
        outcome.old_content_may_remain = c.may_remain;
        EXPECT_EQ(securely_deleted(outcome), c.secure) << c.deleted << "/" << c.may_remain;
        EXPECT_EQ(reports_securely_deleted(outcome), c.said) << c.deleted << "/" << c.may_remain;
    }
}

}  // namespace
}  // namespace quelm
