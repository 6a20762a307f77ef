// What planning learns per volume and per folder beyond the items: how the
// volume stores data, which files lie in a read-only layer, and whether each
// name can go from its folder once its content is destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plan/media.h"
#include "plan/plan_fixture.h"

namespace quelm::test {
namespace {

using PlanMedia = PlanTest;

os::Medium unknown_at(std::string_view rel) { return {os::MediumKind::Unknown, {}, fake_path(rel)}; }
os::Medium cow_at(std::string_view rel) { return {os::MediumKind::CopyOnWrite, "btrfs", fake_path(rel)}; }

std::vector<os::MediumKind> kinds(const Plan& p) {
    std::vector<os::MediumKind> out;
    for (const os::Medium& m : p.media) out.push_back(m.kind);
    return out;
}

std::vector<bool> may_remain(const Plan& p) {
    std::vector<bool> out;
    for (const PlanEntry& e : p.entries) out.push_back(e.old_content_may_remain);
    return out;
}

// A volume nothing could be learned about is noted as such, and its entries
// are counted apart: an unanswered question is never "in place".
TEST_F(PlanMedia, AnUnansweredVolumeHasANoteOfItsOwn) {
    fake.folder("w");
    fake.file("w/a.txt", 3);
    fake.file("w/b.txt", 4);
    for (const char* rel : {"w/a.txt", "w/b.txt", "w"}) fake.set_medium(rel, unknown_at("w"));
    const Plan p = plan_native({"w"});
    ASSERT_EQ(kinds(p), std::vector<os::MediumKind>{os::MediumKind::Unknown});
    EXPECT_EQ(may_remain(p), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(medium_note(p.media[0]), "\u26a0 " + shown("w") +
                                           ": could not tell how this volume stores data \u2013 an overwrite may not "
                                           "reach the old content there; only full-disk encryption protects it.");
}

// The entries of a volume are asked in turn until one answers: the first
// gone in a race or out of reach says nothing about the volume.
TEST_F(PlanMedia, TheNextEntryOfTheVolumeAnswersForTheFirst) {
    struct Row {
        const char* what;
        std::vector<os::Medium> answers;  // of w/f0.txt, w/f1.txt, ... in plan order
        std::vector<os::MediumKind> notes;
        std::vector<int> calls;  // per file
    };
    const os::Medium in_place{};
    const std::vector<Row> rows = {
        {"first unknown, second copy-on-write", {unknown_at("w"), cow_at("w"), cow_at("w")},
         {os::MediumKind::CopyOnWrite}, {1, 1, 0}},
        {"first unknown, second in place", {unknown_at("w"), in_place, in_place}, {}, {1, 1, 0}},
        {"all unknown", {unknown_at("w"), unknown_at("w"), unknown_at("w")}, {os::MediumKind::Unknown}, {1, 1, 1}},
        {"first answers", {cow_at("w"), unknown_at("w"), unknown_at("w")}, {os::MediumKind::CopyOnWrite}, {1, 0, 0}},
    };
    for (const Row& row : rows) {
        FakeFs tree;
        tree.folder("w");
        // The folder comes last in the plan, and cannot tell either.
        tree.set_medium("w", unknown_at("w"));
        for (std::size_t i = 0; i < row.answers.size(); ++i) {
            const std::string rel = "w/f" + std::to_string(i) + ".txt";
            tree.file(rel, 1);
            tree.set_medium(rel, row.answers[i]);
        }
        const Plan p = build({fake_path("w")}, tree);
        EXPECT_EQ(kinds(p), row.notes) << row.what;
        for (std::size_t i = 0; i < row.calls.size(); ++i)
            EXPECT_EQ(tree.medium_calls("w/f" + std::to_string(i) + ".txt"), row.calls[i]) << row.what << " " << i;
        const bool noted = !row.notes.empty();
        EXPECT_EQ(may_remain(p), std::vector<bool>(row.answers.size() + 1, noted)) << row.what;
    }
}

// However many entries a volume has, it is asked a few times at most.
TEST_F(PlanMedia, AVolumeIsAskedAFewTimesAtMost) {
    fake.folder("w");
    fake.set_medium("w", unknown_at("w"));
    for (int i = 0; i < 40; ++i) {
        const std::string rel = "w/f" + std::to_string(i);
        fake.file(rel, 1);
        fake.set_medium(rel, unknown_at("w"));
    }
    const Plan p = plan_native({"w"});
    int calls = 0;
    for (int i = 0; i < 40; ++i) calls += fake.medium_calls("w/f" + std::to_string(i));
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(kinds(p), std::vector<os::MediumKind>{os::MediumKind::Unknown});
}

// Each volume is asked for itself, not only the first entry's.
TEST_F(PlanMedia, EveryVolumeIsAskedForItself) {
    fake.folder("x");
    fake.file("x/a.txt", 1);
    fake.folder("y");
    fake.add("y/b.txt", EntryKind::File, 1, 1, 2);
    fake.set_medium("y/b.txt", cow_at("y"));
    const Plan p = plan_native({"x/a.txt", "y/b.txt"});
    EXPECT_EQ(kinds(p), std::vector<os::MediumKind>{os::MediumKind::CopyOnWrite});
    EXPECT_EQ(may_remain(p), (std::vector<bool>{false, true}));
    EXPECT_EQ(fake.medium_calls("x/a.txt"), 1);
    EXPECT_EQ(fake.medium_calls("y/b.txt"), 1);
}

// On an overlay, files whose data lies in a read-only layer are marked and
// counted; nothing else is, and off overlays nothing is asked.
TEST_F(PlanMedia, FilesInAReadOnlyLayerAreMarked) {
    fake.folder("o");
    fake.file("o/lower.txt", 5);
    fake.file("o/upper.txt", 6);
    fake.folder("o/sub");
    fake.read_only_layer("o/lower.txt");
    fake.read_only_layer("o/sub");  // a folder is never marked: only its name goes anyway
    for (const char* rel : {"o/lower.txt", "o/upper.txt", "o/sub"})
        fake.set_medium(rel, {os::MediumKind::Overlay, "overlay", fake_path("o")});
    Plan p = plan_native({"o"});
    std::vector<std::string> marked;
    for (const PlanEntry& e : p.entries)
        if (e.read_only_layer) marked.push_back(os::to_utf8(e.path));
    EXPECT_EQ(marked, std::vector<std::string>{shown("o/lower.txt")});
    EXPECT_EQ(p.read_only_layer, 1u);

    // The same tree where the volume is no overlay: no file is taken for a layer's.
    FakeFs plain;
    plain.folder("o");
    plain.file("o/lower.txt", 5);
    plain.read_only_layer("o/lower.txt");
    plain.set_medium("o/lower.txt", cow_at("o"));
    p = build({fake_path("o")}, plain);
    EXPECT_EQ(p.read_only_layer, 0u);
    for (const PlanEntry& e : p.entries) EXPECT_FALSE(e.read_only_layer) << os::to_utf8(e.path);
}

// An overlay shows each file under the device number of the layer holding
// it: where the system tells mount roots, a file under another number is no
// other volume. A folder under another number still is, and so is any item
// where mount roots cannot be told.
TEST_F(PlanMedia, LayersOfAnOverlayAreNoOtherVolume) {
    struct Row {
        const char* what;
        EntryKind kind;
        bool mount_root_known;
        bool mount_root;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"a file of another layer", EntryKind::File, true, false, false},
        {"a file where mount roots cannot be told", EntryKind::File, false, false, true},
        {"a file bind-mounted over the name", EntryKind::File, true, true, true},
        {"a folder under another number", EntryKind::Folder, true, false, true},
    };
    for (const Row& row : rows) {
        FakeFs tree;
        tree.folder("o");
        FileIdentity& item = tree.add("o/item", row.kind, 0, 1, 9);
        item.mount_root_known = row.mount_root_known;
        item.mount_root = row.mount_root;
        const Plan p = build({fake_path("o")}, tree);
        if (row.refused) {
            ASSERT_EQ(p.skipped.size(), 1u) << row.what;
            EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::OtherVolume, {shown("o/item")})) << row.what;
        } else {
            EXPECT_TRUE(p.skipped.empty()) << row.what;
            EXPECT_EQ(p.entries.size(), 2u) << row.what;
        }
    }
}

// Nothing is planned whose name could not go from its folder afterwards:
// the refusal comes before the question, and a folder target is refused
// whole when any name inside it could not go.
struct RemovalCase {
    const char* what;
    const char* target;
    std::function<void(FakeFs&)> setup;
    std::optional<Refusal> refused;  // nullopt: planned
};

void PrintTo(const RemovalCase& row, std::ostream* out) { *out << row.what; }

class PlanRemoval : public PlanTest, public ::testing::WithParamInterface<RemovalCase> {};

os::RemovalRights sticky_rights(bool owns_folder, bool overrides) {
    os::RemovalRights r;
    r.sticky = true;
    r.user = 1000;
    r.owns_folder = owns_folder;
    r.overrides_sticky = overrides;
    return r;
}

TEST_P(PlanRemoval, RefusedBeforeConfirmingWhenTheNameCannotGo) {
    const RemovalCase& c = GetParam();
    fake.folder("t");
    fake.file("t/a.txt", 3).owner = 0;
    fake.folder("t/sub");
    fake.file("t/sub/b.txt", 4);
    c.setup(fake);
    const Plan p = plan_native({c.target});
    if (!c.refused) {
        EXPECT_TRUE(p.skipped.empty()) << c.what;
        EXPECT_FALSE(p.entries.empty()) << c.what;
        return;
    }
    EXPECT_TRUE(p.entries.empty()) << c.what;
    ASSERT_EQ(p.skipped.size(), 1u) << c.what;
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown(c.target));
    EXPECT_EQ(refusal(p.skipped[0].reason), *c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlanRemoval,
    ::testing::Values(
        RemovalCase{"a folder without write or search permission", "t/a.txt",
                    [](FakeFs& f) { f.set_removal_rights("t", {denied_error()}); },
                    refusal(ReasonKind::NameCannotGo, denied_error(), {shown("t/a.txt")})},
        RemovalCase{"an immutable or append-only folder", "t/a.txt",
                    [](FakeFs& f) {
                        os::RemovalRights r;
                        r.locked = true;
                        f.set_removal_rights("t", r);
                    },
                    refusal(ReasonKind::NameLocked, {shown("t")})},
        RemovalCase{"an immutable file", "t/a.txt", [](FakeFs& f) { f.identity("t/a.txt").locked = true; },
                    refusal(ReasonKind::NameLocked, {shown("t/a.txt")})},
        RemovalCase{"a sticky folder and a name of another user", "t/a.txt",
                    [](FakeFs& f) { f.set_removal_rights("t", sticky_rights(false, false)); },
                    refusal(ReasonKind::StickyName, {shown("t/a.txt")})},
        RemovalCase{"a sticky folder and a name of this user", "t/a.txt",
                    [](FakeFs& f) {
                        f.set_removal_rights("t", sticky_rights(false, false));
                        f.identity("t/a.txt").owner = 1000;
                    },
                    std::nullopt},
        RemovalCase{"a sticky folder this user owns", "t/a.txt",
                    [](FakeFs& f) { f.set_removal_rights("t", sticky_rights(true, false)); }, std::nullopt},
        RemovalCase{"a sticky folder and a user who may remove any name", "t/a.txt",
                    [](FakeFs& f) { f.set_removal_rights("t", sticky_rights(false, true)); }, std::nullopt},
        RemovalCase{"a name deep inside a folder target", "t",
                    [](FakeFs& f) { f.set_removal_rights("t/sub", {denied_error()}); },
                    refusal(ReasonKind::NameCannotGo, denied_error(), {shown("t/sub/b.txt")})},
        RemovalCase{"the folder target's own name", "t",
                    [](FakeFs& f) { f.set_removal_rights("", {denied_error()}); },
                    refusal(ReasonKind::NameCannotGo, denied_error(), {shown("t")})},
        RemovalCase{"a folder that lets names go", "t", [](FakeFs&) {}, std::nullopt}),
    [](const auto& info) { return test_name(info.param.what); });

// Single files that keep data apart, and volumes whose folders keep removed
// names: each gets its note once per volume before the question, and its
// entries are counted apart; inline content on a volume whose journal the run
// clears relies on that clear instead. Files are asked only where the volume
// says they may differ.
TEST_F(PlanMedia, FilesStoredApartAndNamesKeptAreNotedPerVolume) {
    struct Row {
        const char* what;
        os::Medium volume;
        os::FileStorage storage;  // of w/a.txt; w/b.txt stores nothing apart
        std::vector<os::MediumKind> notes;
        std::vector<bool> apart;    // w/a.txt, w/b.txt, w
        std::vector<bool> names;    // the same
        std::vector<bool> relies;   // the same
        int asked;                  // storage questions
    };
    os::Medium ext4{};
    ext4.volume = fake_path("w");
    ext4.asks_per_file = true;
    os::Medium ext4_cleared = ext4;
    ext4_cleared.journal_clearable = true;
    os::Medium data_journal = ext4_cleared;
    data_journal.contents_journalled = true;
    data_journal.asks_per_file = false;
    os::Medium user_journal = ext4;
    user_journal.attributes_journalled = true;
    os::Medium fat{};
    fat.volume = fake_path("w");
    fat.names_kept = "FAT";
    os::Medium plain{};
    plain.volume = fake_path("w");
    const std::vector<Row> rows = {
        {"inline, journal kept", ext4, {.inline_data = true}, {os::MediumKind::InlineData},
         {true, false, false}, {false, false, false}, {false, false, false}, 2},
        {"inline, journal cleared", ext4_cleared, {.inline_data = true}, {},
         {false, false, false}, {false, false, false}, {true, false, false}, 2},
        {"attribute inode", ext4_cleared, {.attribute_inode = true}, {os::MediumKind::AttributesKept},
         {true, false, false}, {false, false, false}, {false, false, false}, 2},
        {"attribute values in a journal this run cannot clear", user_journal, {.attributes = true},
         {os::MediumKind::AttributesKept}, {true, false, false}, {false, false, false}, {false, false, false}, 2},
        {"attribute values in a journal this run clears", ext4_cleared, {.attributes = true}, {},
         {false, false, false}, {false, false, false}, {false, false, false}, 2},
        {"compressed", ext4, {.compressed = true}, {os::MediumKind::Compressed},
         {true, false, false}, {false, false, false}, {false, false, false}, 2},
        {"data=journal cleared", data_journal, {}, {}, {false, false, false}, {false, false, false},
         {true, true, false}, 0},
        {"FAT names", fat, {}, {os::MediumKind::NamesKept}, {false, false, false}, {true, true, true},
         {false, false, false}, 0},
        {"nothing to ask", plain, {.inline_data = true}, {}, {false, false, false}, {false, false, false},
         {false, false, false}, 0},
    };
    int row_number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A folder of its own per row, all on one fake volume.
        const std::string w = "w" + std::to_string(row_number++);
        const std::vector<std::string> rels = {w + "/a.txt", w + "/b.txt", w};
        fake.folder(w);
        fake.file(rels[0], 3);
        fake.file(rels[1], 4);
        for (const std::string& rel : rels) fake.set_medium(rel, row.volume);
        fake.set_storage(rels[0], row.storage);
        const int asked_before = fake.storage_calls;
        const Plan p = plan_native({rels[0], rels[1], rels[2]});
        ASSERT_EQ(p.entries.size(), 3u);
        std::vector<bool> apart, names, relies;
        for (const std::string& rel : rels) {
            const auto e = std::find_if(p.entries.begin(), p.entries.end(),
                                        [&](const PlanEntry& x) { return os::to_utf8(x.path) == shown(rel); });
            ASSERT_NE(e, p.entries.end()) << rel;
            apart.push_back(e->old_content_may_remain);
            names.push_back(e->names_may_remain);
            relies.push_back(e->relies_on_journal_clear);
        }
        EXPECT_EQ(kinds(p), row.notes);
        EXPECT_EQ(apart, row.apart);
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(relies, row.relies);
        EXPECT_EQ(fake.storage_calls - asked_before, row.asked);
    }
}

// The note on names is a line of its own: it is the names that stay, not the content.
TEST_F(PlanMedia, TheNoteOnNamesSaysWhatStays) {
    const os::Medium fat{os::MediumKind::NamesKept, "FAT", fake_path("usb")};
    EXPECT_EQ(medium_note(fat), "\u26a0 " + shown("usb") + ": deleted names stay readable in this volume's folders (FAT)");
}

}  // namespace
}  // namespace quelm::test
