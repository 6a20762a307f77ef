// The folder walk: order, single listing and probing, links, all-or-nothing refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "plan/plan_fixture.h"

namespace quelm::test {
namespace {

using Stage = os::ListError::Stage;
using PlanWalk = PlanTest;

TEST_F(PlanWalk, WorkedExampleComesOutInDeletionOrder) {
    fake.folder("w");
    fake.file("w/a.txt", 3);
    fake.folder("w/s1");
    fake.folder("w/s2");
    fake.file("w/s1/x.txt", 5);
    fake.file("w/s2/y.txt", 7);
    fake.folder("w/s2/s3");
    fake.file("w/s2/s3/z.txt", 11);

    Plan p = plan_native({"w"});

    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("w/a.txt"), shown("w/s2/y.txt"), shown("w/s2/s3/z.txt"),
                                                        shown("w/s1/x.txt"), shown("w/s2/s3"), shown("w/s1"),
                                                        shown("w/s2"), shown("w")}));
    std::vector<std::uint64_t> depths;
    for (const PlanEntry& e : p.entries) depths.push_back(e.depth);
    EXPECT_EQ(depths, (std::vector<std::uint64_t>{1, 2, 3, 2, 2, 1, 1, 0}));
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("w")}));
    EXPECT_TRUE(p.skipped.empty());
    EXPECT_EQ(p.files, 4u);
    EXPECT_EQ(p.folders, 4u);
    EXPECT_EQ(p.bytes, 26u);

    // Each folder listed once, each item probed once, files never listed.
    for (const char* folder : {"w", "w/s1", "w/s2", "w/s2/s3"}) EXPECT_EQ(fake.listings(folder), 1) << folder;
    for (const char* item : {"w", "w/a.txt", "w/s1", "w/s2", "w/s1/x.txt", "w/s2/y.txt", "w/s2/s3", "w/s2/s3/z.txt"})
        EXPECT_EQ(fake.probes(item), 1) << item;
    EXPECT_EQ(fake.total_listings(), 4);
    // The eight items and the parent of the target (for the mount-point rule).
    EXPECT_EQ(fake.total_probes(), 9);
    // The identity is the walk's snapshot of each item.
    EXPECT_TRUE(p.entries[0].identity.same_item(fake.identity("w/a.txt")));
    EXPECT_TRUE(p.entries[7].identity.same_item(fake.identity("w")));
    // Before each listing the folder on the stack after it is named, and at
    // the end none: nothing stays read ahead.
    EXPECT_EQ(fake.list_hints, (std::vector<std::string>{shown("w/s1"), shown("w/s1"), ""}));
}

// With nothing inside, the target is both the selected item and the sole entry, at depth 0.
TEST_F(PlanWalk, EmptyFolderIsOneEntry) {
    fake.folder("w");
    Plan p = plan_native({"w"});
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(os::to_utf8(p.entries[0].path), shown("w"));
    EXPECT_EQ(p.entries[0].depth, 0u);
    EXPECT_EQ(p.entries[0].identity.kind, EntryKind::Folder);
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("w")}));
    EXPECT_EQ(p.folders, 1u);
}

TEST_F(PlanWalk, LinksAreEntriesAndNeverEntered) {
    // A link to a folder elsewhere, one back up the tree and one to a protected place.
    fake.folder("outside");
    fake.file("outside/secret.txt", 9);
    fake.folder("w");
    fake.link("w/to_outside");
    fake.link("w/to_parent");
    fake.link("w/to_system");
    fake.redirect("w/to_outside", "outside");
    // Points at the folder that holds it, so a walk that followed links would come back to w
    // without end.
    fake.redirect("w/to_parent", "w");

    Plan p = plan_native({"w"});

    // Links are placed with the files, ahead of the folders, in the order they were listed.
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("w/to_outside"), shown("w/to_parent"),
                                                        shown("w/to_system"), shown("w")}));
    EXPECT_EQ(p.links, 3u);
    EXPECT_EQ(p.folders, 1u);
    EXPECT_EQ(fake.listings("w/to_outside"), 0);
    EXPECT_EQ(fake.listings("w/to_parent"), 0);
    EXPECT_EQ(fake.listings("outside"), 0);
    EXPECT_EQ(fake.probes("outside/secret.txt"), 0);
    // A single listing shows that to_parent did not lead back into w.
    EXPECT_EQ(fake.listings("w"), 1);
}

TEST_F(PlanWalk, HardLinkedNamesAreTwoFileEntries) {
    fake.folder("w");
    FileIdentity& one = fake.add("w/one", EntryKind::File, 100, /*links=*/2);
    FileIdentity& two = fake.add("w/two", EntryKind::File, 100, /*links=*/2);
    two.file_index = one.file_index;
    fake.file("w/plain", 40);
    fake.file("w/empty", 0);

    Plan p = plan_native({"w"});
    EXPECT_EQ(p.files, 4u);
    // Both names are in the plan: no name keeps the content, the second to go is overwritten.
    EXPECT_EQ(p.hardlinked, 0u);
    EXPECT_EQ(p.bytes, 140u);
    EXPECT_EQ(p.entries[0].identity.link_count, 2u);
    EXPECT_TRUE(p.entries[0].identity.same_item(p.entries[1].identity));
}

// Depth is ordered across the whole plan, not target by target: b2 and a2 at depth 2, then a1, b1
// and c1 at depth 1, then A and B at depth 0. Within one depth the order of finding is kept.
TEST_F(PlanWalk, FoldersOfTwoTargetsInterleaveByDepth) {
    fake.folder("A");
    fake.folder("B");
    fake.folder("A/a1");
    fake.folder("A/a1/a2");
    fake.folder("A/b1");
    fake.folder("A/b1/b2");
    fake.folder("B/c1");

    Plan p = plan_native({"A", "B"});
    // A's subfolders are found a1, b1, then b2 (b1 is walked first), then a2.
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("A/b1/b2"), shown("A/a1/a2"), shown("A/a1"),
                                                        shown("A/b1"), shown("B/c1"), shown("A"), shown("B")}));
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("A"), shown("B")}));
}

// One way the walk of w fails, and the refusal it must give for the whole of w.
struct RefusalCase {
    const char* what;
    // Runs once the tree is built, since it alters items that must already exist.
    std::function<void(FakeFs&)> fault;
    Refusal reason;
    const char* not_examined;  // an item after the fault that must not be probed ("" if none)
};

// gtest finds this by argument-dependent lookup and shows the description in place of the struct's
// raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

// PlanTest is already the fixture, so the parameter comes in through WithParamInterface as a
// second base.
class PlanWalkRefusal : public PlanTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlanWalkRefusal, RefusesTheWholeFolderAndNothingElse) {
    fake.folder("w");
    fake.file("w/a.txt", 1);
    fake.folder("w/sub");
    fake.file("w/sub/b.txt", 2);
    fake.file("w/sub/c.txt", 3);
    fake.folder("w/later");  // listed last, so walked first
    fake.file("w/later/d.txt", 4);
    fake.folder("other");
    fake.file("other/keep.txt", 5);
    GetParam().fault(fake);

    Plan p = plan_native({"w", "other"});

    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("w"));
    EXPECT_EQ(refusal(p.skipped[0].reason), GetParam().reason);
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("other/keep.txt"), shown("other")}));
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("other")}));
    EXPECT_EQ(p.files, 1u);
    EXPECT_EQ(p.folders, 1u);
    if (*GetParam().not_examined) {
        EXPECT_EQ(fake.probes(GetParam().not_examined), 0);
    }
    // Each of the two walks, the refused one too, lets go of what was read ahead.
    EXPECT_EQ(std::count(fake.list_hints.begin(), fake.list_hints.end(), ""), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlanWalkRefusal,
    ::testing::Values(
        RefusalCase{"subfolder without read permission",
                    [](FakeFs& f) { f.fail_list("w/sub", Stage::Open, denied_error()); },
                    refusal(ReasonKind::NotReadable, denied_error(), {shown("w/sub")}), "w/sub/b.txt"},
        RefusalCase{"listing fails on reading on", [](FakeFs& f) { f.fail_list("w/sub", Stage::Next, other_error()); },
                    refusal(ReasonKind::ItemError, other_error(), {shown("w/sub")}), ""},
        RefusalCase{"an item cannot be probed", [](FakeFs& f) { f.fail_probe("w/sub/b.txt", denied_error()); },
                    refusal(ReasonKind::ItemError, denied_error(), {shown("w/sub/b.txt")}), "w/sub/c.txt"},
        RefusalCase{"an item vanished before its probe",
                    [](FakeFs& f) { f.fail_probe("w/later/d.txt", not_found_error()); },
                    refusal(ReasonKind::ItemError, not_found_error(), {shown("w/later/d.txt")}), "w/sub/b.txt"},
        RefusalCase{"a file on another volume", [](FakeFs& f) { f.identity("w/sub/b.txt").volume_serial = 7; },
                    refusal(ReasonKind::OtherVolume, {shown("w/sub/b.txt")}), "w/sub/c.txt"},
        RefusalCase{"a subfolder that is a mount root on the same device",
                    [](FakeFs& f) { f.identity("w/later").mount_root = true; },
                    refusal(ReasonKind::OtherVolume, {shown("w/later")}), "w/later/d.txt"},
        RefusalCase{"a subfolder the system holds under another path (a Linux link under Wine)",
                    [](FakeFs& f) { f.relocate("w/later", "other"); },
                    refusal(ReasonKind::OtherVolume, {shown("w/later")}), "w/later/d.txt"},
        RefusalCase{"a file the system holds under another path (a Linux link to a file under Wine)",
                    [](FakeFs& f) { f.relocate("w/sub/b.txt", "other/keep.txt"); },
                    refusal(ReasonKind::OtherVolume, {shown("w/sub/b.txt")}), "w/sub/c.txt"},
        RefusalCase{"a link the system holds under another path",
                    [](FakeFs& f) {
                        f.link("w/sub/link");
                        f.relocate("w/sub/link", "other/keep.txt");
                    },
                    refusal(ReasonKind::OtherVolume, {shown("w/sub/link")}), ""},
        RefusalCase{"a subfolder whose final path differs in case alone (a link to a case variant)",
                    [](FakeFs& f) { f.relocate("w/later", "w/LATER"); },
                    refusal(ReasonKind::OtherVolume, {shown("w/later")}), "w/later/d.txt"},
        RefusalCase{"a file whose final path differs in case alone",
                    [](FakeFs& f) { f.relocate("w/a.txt", "w/A.txt"); },
                    refusal(ReasonKind::OtherVolume, {shown("w/a.txt")}), ""},
        RefusalCase{"the final path of a subfolder names another item (a trailing dot dropped)",
                    [](FakeFs& f) { f.fail_final_path("w/sub", changed_error()); },
                    refusal(ReasonKind::OtherVolume, {shown("w/sub")}), "w/sub/b.txt"},
        RefusalCase{"the final path of a file cannot be read",
                    [](FakeFs& f) { f.fail_final_path("w/sub/b.txt", denied_error()); },
                    refusal(ReasonKind::ItemError, denied_error(), {shown("w/sub/b.txt")}), "w/sub/c.txt"},
        RefusalCase{"the final path of a subfolder cannot be read",
                    [](FakeFs& f) { f.fail_final_path("w/sub", denied_error()); },
                    refusal(ReasonKind::ItemError, denied_error(), {shown("w/sub")}), "w/sub/b.txt"},
        RefusalCase{"the top folder itself cannot be listed",
                    [](FakeFs& f) { f.fail_list("w", Stage::Open, other_error()); },
                    refusal(ReasonKind::NotReadable, other_error(), {shown("w")}), "w/a.txt"}),
    [](const auto& info) { return test_name(info.param.what); });

// A subfolder whose listing cannot start: only Windows' "file not found" (the
// folder is there, no name matched) is an empty folder. A folder that has
// gone since its parent was listed refuses the whole target, on both systems.
TEST_F(PlanWalk, SubfolderWhoseListingCannotStart) {
    struct Row {
        int code;
        bool empty;
    };
    // Windows: file, path, drive, network path, network name not found; POSIX: ENOENT.
    const std::vector<Row> rows = windows_paths()
                                      ? std::vector<Row>{{2, true}, {3, false}, {15, false}, {53, false}, {67, false}}
                                      : std::vector<Row>{{2, false}};
    for (const Row& row : rows) {
        FakeFs tree;
        tree.folder("w");
        tree.file("w/a.txt", 1);
        tree.folder("w/gone");
        tree.fail_list("w/gone", Stage::Open, os::OsError{row.code, os::ErrorKind::NotFound, "not found"});
        Plan p = plan_native_in(tree, {"w"});
        if (row.empty) {
            EXPECT_TRUE(p.skipped.empty()) << row.code;
            EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("w/a.txt"), shown("w/gone"), shown("w")}));
        } else {
            ASSERT_EQ(p.skipped.size(), 1u) << row.code;
            EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("w"));
            EXPECT_EQ(refusal(p.skipped[0].reason),
                      refusal(ReasonKind::NotReadable, os::OsError{row.code, os::ErrorKind::NotFound, "not found"},
                              {shown("w/gone")}));
            EXPECT_TRUE(p.entries.empty()) << row.code;
        }
    }
}

}  // namespace
}  // namespace quelm::test
