// Resolution of given paths, merging of duplicates and nested inputs, counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "plan/plan_fixture.h"

namespace quelm::test {
namespace {

using PlanBuild = PlanTest;

TEST_F(PlanBuild, EmptyListGivesEmptyPlan) {
    Plan p = build({});
    EXPECT_TRUE(p.entries.empty());
    EXPECT_TRUE(p.selected.empty());
    EXPECT_TRUE(p.skipped.empty());
    EXPECT_EQ(p.bytes + p.files + p.folders + p.links + p.hardlinked, 0u);
}

TEST_F(PlanBuild, PathsWithoutConcreteNameAreRefusedAsGiven) {
    // Each text is empty, a bare root, drive or share, or ends in a dot part that leaves no name
    // of its own to plan. A last part of ".." names a parent, so "work/.." is refused even though
    // it could be worked out.
    const std::vector<std::string> cases =
        windows_paths() ? std::vector<std::string>{"",  "C:\\", "C:",           "\\\\server\\share",
                                                   ".", "..",   "C:\\work\\..", "C:\\work\\.\\.."}
                        : std::vector<std::string>{"", "/", "//", ".", "..", "/work/..", "work/..", "/."};
    // The folder exists, so the refusal of "/work/.." rests on the form of the path and not on a
    // missing item.
    fake.folder("work");
    for (const std::string& given : cases) {
        Plan p = plan({given});
        // ASSERT leaves the test on a mismatch, which keeps the reads of skipped[0] below from
        // indexing an empty vector.
        ASSERT_EQ(p.skipped.size(), 1u) << given;
        // The refusal repeats the text as typed, without cleaning it up, so that "/work/.." comes
        // back as "/work/..".
        EXPECT_EQ(os::to_utf8(p.skipped[0].path), given);
        EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::NotConcrete)) << given;
        EXPECT_TRUE(p.entries.empty());
    }
    // The refusals are decided from the text alone; a probe here would mean that a root or parent
    // folder had been examined first.
    EXPECT_EQ(fake.total_probes(), 0);
}

// A final "." or separator still names the folder itself, unlike "..", which the test above
// expects to be refused.
TEST_F(PlanBuild, TrailingDotOrSeparatorPlansTheFolder) {
    fake.folder("work");
    fake.folder("work/docs");
    for (const char* given : {"work/docs/.", "work/docs/"}) {
        // The Windows form is built without the verbatim prefix, while shown() has it, so the
        // comparison also covers the change to the form in which paths are planned.
        std::string text = windows_paths() ? std::string("C:\\") + given : std::string("/") + given;
        if (windows_paths()) std::replace(text.begin(), text.end(), '/', '\\');
        Plan p = plan({text});
        EXPECT_TRUE(p.skipped.empty()) << given;
        EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("work/docs")})) << given;
    }
}

TEST_F(PlanBuild, RelativePathsJoinTheCurrentDirectory) {
    fake.folder("work");
    // Both folders hold an a.txt, so a path joined to the wrong base plans the other file and
    // fails the comparison instead of merely being missing.
    fake.file("work/a.txt");
    fake.file("a.txt");
    fake.set_cwd(windows_paths() ? "C:\\work" : "/work");
    struct Case {
        const char* given;
        const char* planned;
    };
    // On Windows a leading backslash lacks a drive and takes it from the current directory: with
    // C:\work, "\a.txt" becomes C:\a.txt and not C:\work\a.txt. On Linux the second case is simply
    // absolute.
    std::vector<Case> cases{{"a.txt", "work/a.txt"}, {windows_paths() ? "\\a.txt" : "/a.txt", "a.txt"}};
    for (const Case& c : cases) {
        Plan p = plan({c.given});
        EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown(c.planned)})) << c.given;
    }
}

// Only the item of that name: a name Win32 turns into a device reaches the
// file of that name through the verbatim form, and a stored name that answers
// for another item (a verbatim trailing dot) is not taken.
TEST_F(PlanBuild, DeviceNamesAndVerbatimTrailingDotsPlanOnlyTheNamedItem) {
    if (!windows_paths()) GTEST_SKIP() << "device names and dropped trailing dots are Win32 lookups";
    // With this set, the fake's stored_name answers "nul" for C:\w\nul.txt and drops the dot even
    // from a verbatim b.txt., so an answer taken on trust would lead to the wrong item.
    fake.win32_lookups();
    fake.folder("w");
    fake.case_insensitive("w");
    // The sizes all differ, so the byte total shows which item was taken: 12 for nul.txt but 32
    // for NUL, 6 for b.txt but 9 for its dotted neighbour.
    fake.file("w/nul.txt", 12);
    fake.file("w/NUL", 32);
    fake.file("w/con.txt", 5);
    fake.file("w/COM1.log", 7);
    fake.file("w/aux", 3);
    fake.file("w/a.txt", 4);
    fake.file("w/b.txt", 6);
    fake.file("w/b.txt.", 9);
    fake.file("w/longname.txt", 8);
    // The short name is a listed alias, so stored_name answers with longname.txt and the plan
    // shows the long name.
    fake.alias("w/LONGNA~1.TXT", "w/longname.txt");
    struct Row {
        const char* given;
        const char* planned;  // nullptr: refused as missing
        std::uint64_t bytes;
    };
    // The same trailing dot has two outcomes. In C:\w\a.txt. it is dropped and a.txt is planned;
    // behind the verbatim prefix it is part of the name, and as no such item exists the path is
    // refused, although the lookup offers a.txt.
    const Row rows[] = {
        {"C:\\w\\nul.txt", "w/nul.txt", 12},
        {"C:\\w\\NUL.TXT", "w/nul.txt", 12},
        {"C:\\w\\con.txt", "w/con.txt", 5},
        {"C:\\w\\COM1.log", "w/COM1.log", 7},
        {"C:\\w\\aux", "w/aux", 3},
        {"C:\\w\\a.txt.", "w/a.txt", 4},
        {"C:\\w\\A.TXT", "w/a.txt", 4},
        {"\\\\?\\C:\\w\\a.txt.", nullptr, 0},
        {"\\\\?\\C:\\w\\b.txt.", "w/b.txt.", 9},
        {"C:\\w\\LONGNA~1.TXT", "w/longname.txt", 8},
    };
    for (const Row& row : rows) {
        Plan p = plan({row.given});
        if (!row.planned) {
            ASSERT_EQ(p.skipped.size(), 1u) << row.given;
            EXPECT_EQ(os::to_utf8(p.skipped[0].path), row.given);
            EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::IoError, not_found_error())) << row.given;
            EXPECT_TRUE(p.entries.empty()) << row.given;
            // The checks below must not run for a refused row: shown() would build a string_view
            // from the null planned name.
            continue;
        }
        EXPECT_TRUE(p.skipped.empty()) << row.given;
        EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown(row.planned)})) << row.given;
        EXPECT_EQ(p.bytes, row.bytes) << row.given;
    }
}

// Each context-menu invocation hands absolute paths to the leader, made as
// resolution makes them: a drive-relative path against its drive's folder.
TEST_F(PlanBuild, AbsolutePathJoinsTheOwnWorkingFolder) {
    fake.folder("work");
    fake.folder("work/sub");
    fake.folder("d");
    fake.set_cwd(windows_paths() ? "\\\\?\\C:\\work" : "/work");
    struct Row {
        const char* given;
        const char* absolute;
    };
    const std::vector<Row> rows =
        windows_paths()
            ? std::vector<Row>{{"a.txt", "\\\\?\\C:\\work\\a.txt"},
                               {"sub\\..\\b", "\\\\?\\C:\\work\\b"},
                               {"C:x.txt", "\\\\?\\C:\\work\\x.txt"},
                               {"\\top.txt", "\\\\?\\C:\\top.txt"},
                               {"D:\\abs.txt", "D:\\abs.txt"}}
            : std::vector<Row>{{"a.txt", "/work/a.txt"}, {"sub/b", "/work/sub/b"}, {"/abs.txt", "/abs.txt"}};
    for (const Row& row : rows) {
        auto got = absolute_path(fake, os::from_utf8(row.given));
        ASSERT_TRUE(got) << row.given;
        EXPECT_EQ(os::to_utf8(*got), row.absolute) << row.given;
    }
    fake.set_cwd(std::nullopt);
    EXPECT_FALSE(absolute_path(fake, os::from_utf8("a.txt")));
}

TEST_F(PlanBuild, UnreadableWorkingDirectoryRefusesOnlyRelativePaths) {
    fake.file("a.txt");
    // The fake answers current_dir with denied_error from here on, and that same error has to
    // appear inside the NoWorkingDir reason. The second input is absolute and is planned
    // regardless.
    fake.set_cwd(std::nullopt);
    Plan p = plan({"a.txt", shown("a.txt")});
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), "a.txt");
    EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::NoWorkingDir, denied_error()));
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("a.txt")}));
}

TEST_F(PlanBuild, MissingFolderAndMissingFileAreRefusedAtTheirPhase) {
    fake.folder("work");
    const std::string missing_folder = shown("missing/a.txt");
    // The inputs fail at different points. The folder "missing" cannot be canonicalised, the root
    // has no name to plan, and work/missing.txt is accepted because its folder exists, failing
    // only when probed. The third input is therefore reported before the second.
    Plan p = plan({missing_folder, shown("work/missing.txt"), windows_paths() ? "C:\\" : "/"});
    ASSERT_EQ(p.skipped.size(), 3u);
    // Refusals while accepting the inputs come in input order, then the probe's.
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), missing_folder);
    EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::CannotResolve, not_found_error()));
    EXPECT_EQ(refusal(p.skipped[1].reason), refusal(ReasonKind::NotConcrete));
    EXPECT_EQ(os::to_utf8(p.skipped[2].path), shown("work/missing.txt"));
    EXPECT_EQ(refusal(p.skipped[2].reason), refusal(ReasonKind::IoError, not_found_error()));
    EXPECT_TRUE(p.entries.empty());
    EXPECT_TRUE(p.selected.empty());
}

TEST_F(PlanBuild, DuplicatesAreMergedSilently) {
    fake.folder("work");
    fake.file("work/a.txt", 10);
    fake.set_cwd(windows_paths() ? "C:\\work" : "/work");
    std::vector<std::string> spellings{shown("work/a.txt"), "a.txt", shown("work/a.txt")};
    if (windows_paths()) {
        spellings.push_back("C:/work/a.txt");
        spellings.push_back("c:\\WORK\\A.TXT");
        spellings.push_back("C:\\work\\a.txt");
    } else {
        spellings.push_back("//work//a.txt");
        spellings.push_back("/work/./a.txt");
    }
    std::vector<os::PathString> paths;
    for (const std::string& s : spellings) paths.push_back(os::from_utf8(s));
    Plan p = build(paths);
    EXPECT_TRUE(p.skipped.empty());
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("work/a.txt")}));
    EXPECT_EQ(p.files, 1u);
    EXPECT_EQ(p.bytes, 10u);
    // Once per spelling the system may hold apart: a name in another case
    // alone may be a twin in a case-sensitive folder, so it is probed too.
    EXPECT_EQ(fake.probes("work/a.txt"), windows_paths() ? 2 : 1);
}

// Where the identity cannot tell two spellings apart (a hard-linked file, an
// item whose probe fails), a path given again still joins the first: by its path.
TEST_F(PlanBuild, SamePathGivenAgainWithoutAUsableIdentityIsOneTarget) {
    fake.folder("w");
    // With two links, an equal identity may belong to another name of the same file, so it does
    // not prove that two paths are one target; here only the equal path does.
    fake.add("w/hard", EntryKind::File, 5, /*links=*/2);
    fake.file("w/locked");
    fake.fail_probe("w/locked", denied_error());
    fake.set_cwd(windows_paths() ? "C:\\w" : "/w");
    // Each item is given once in full and once relative to w. The last one was never added, so its
    // probe fails with not found; two refusals in place of four show that the failing pairs were
    // joined as well.
    Plan p = plan({shown("w/hard"), "hard", shown("w/locked"), "locked", shown("w/gone"), "gone"});
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("w/hard")}));
    EXPECT_EQ(p.hardlinked, 1u);
    ASSERT_EQ(p.skipped.size(), 2u);
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("w/locked"));
    EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::IoError, denied_error()));
    EXPECT_EQ(os::to_utf8(p.skipped[1].path), shown("w/gone"));
    EXPECT_EQ(refusal(p.skipped[1].reason), refusal(ReasonKind::IoError, not_found_error()));
}

// A spelling its folder does not list (a stream suffix) and the stored name of
// the same file are one entry, under the stored name, in either order.
TEST_F(PlanBuild, AnotherSpellingOfAnAcceptedFileIsOneEntryUnderTheStoredName) {
    fake.folder("w");
    fake.file("w/a.txt", 7);
    // As an unlisted alias it makes stored_name fail, while probe still reaches w/a.txt and
    // returns its identity. That identity is what links the two spellings.
    fake.alias("w/a.txt:data", "w/a.txt", /*listed=*/false);
    for (bool stored_first : {false, true}) {
        Plan p = stored_first ? plan_native({"w/a.txt", "w/a.txt:data"}) : plan_native({"w/a.txt:data", "w/a.txt"});
        EXPECT_TRUE(p.skipped.empty()) << stored_first;
        EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("w/a.txt")})) << stored_first;
        // One entry of 7 bytes; two entries for the same file would give 14.
        EXPECT_EQ(p.bytes, 7u) << stored_first;
    }
    // Alone, the unlisted spelling is planned as given.
    EXPECT_EQ(entry_paths(plan_native({"w/a.txt:data"})), (std::vector<std::string>{shown("w/a.txt:data")}));
}

TEST_F(PlanBuild, CaseMattersOnlyOnWindows) {
    fake.folder("work");
    fake.file("work/a.txt");
    fake.file("work/A.txt");
    Plan p = plan_native({"work/a.txt", "work/A.txt"});
    // On Windows the two spellings name one item. Elsewhere they are separate files, and merging
    // them would silently drop one from the plan.
    EXPECT_EQ(p.entries.size(), windows_paths() ? 1u : 2u);
}

TEST_F(PlanBuild, RefusedInputsAreNotMerged) {
    // The folder itself is missing, so both inputs are refused while being resolved, before there
    // is a target to merge with, and each gets its own line. A missing file in an existing folder
    // is different: its spellings join, as w/gone does above.
    Plan p = plan({shown("missing/a.txt"), shown("missing/a.txt")});
    EXPECT_EQ(p.skipped.size(), 2u);
}

TEST_F(PlanBuild, NestedInputsCollapseIntoTheOuterFolder) {
    fake.folder("work");
    fake.file("work/a.txt", 4);
    fake.folder("work/sub");
    fake.file("work/sub/b.txt", 6);
    for (bool file_first : {true, false}) {
        // The outer folder comes last in one order and first in the other, so it has to absorb
        // targets already accepted as well as later ones.
        Plan p = file_first ? plan_native({"work/a.txt", "work/sub", "work"})
                            : plan_native({"work", "work/sub/b.txt", "work/a.txt"});
        EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("work")}));
        EXPECT_TRUE(p.skipped.empty());
        // Files come before folders and inner folders before outer ones, so a folder is empty by
        // the time its turn comes.
        EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("work/a.txt"), shown("work/sub/b.txt"),
                                                            shown("work/sub"), shown("work")}));
        // 4 + 6: a file given by name and also found in the walk is counted once.
        EXPECT_EQ(p.bytes, 10u);
    }
}

// An input inside a target that is refused after all (its probe, the
// mount-point rule, its walk) is planned on its own, with its own line.
TEST_F(PlanBuild, InputNestedInARefusedTargetIsPlannedOnItsOwn) {
    struct Row {
        const char* what;
        std::function<void(FakeFs&)> refuse_outer;
        Refusal reason;
    };
    const Row rows[] = {
        {"mount point", [](FakeFs& f) { f.identity("mt/inner").mount_root = true; }, refusal(ReasonKind::MountPoint)},
        {"probe denied", [](FakeFs& f) { f.fail_probe("mt/inner", denied_error()); },
         refusal(ReasonKind::IoError, denied_error())},
        {"walk refused", [](FakeFs& f) { f.fail_list("mt/inner/other", os::ListError::Stage::Open, denied_error()); },
         refusal(ReasonKind::NotReadable, denied_error(), {shown("mt/inner/other")})},
    };
    for (const Row& row : rows) {
        FakeFs tree;
        tree.folder("mt");
        tree.folder("mt/inner");
        tree.folder("mt/inner/other");
        tree.folder("mt/inner/d");
        tree.file("mt/inner/d/x.txt", 3);
        tree.file("mt/inner/d/y.txt", 4);
        row.refuse_outer(tree);
        // The deeper input lies inside d, which is planned: it adds nothing.
        Plan p = plan_native_in(tree, {"mt/inner/d/x.txt", "mt/inner", "mt/inner/d"});
        ASSERT_EQ(p.skipped.size(), 1u) << row.what;
        EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("mt/inner")) << row.what;
        EXPECT_EQ(refusal(p.skipped[0].reason), row.reason) << row.what;
        EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("mt/inner/d")})) << row.what;
        EXPECT_EQ(entry_paths(p),
                  (std::vector<std::string>{shown("mt/inner/d/x.txt"), shown("mt/inner/d/y.txt"), shown("mt/inner/d")}))
            << row.what;
    }
}

TEST_F(PlanBuild, InputsNestedTwiceInRefusedTargetsArePlannedOnTheirOwn) {
    fake.folder("a");
    fake.folder("a/b");
    fake.file("a/b/c.txt", 2);
    // The refusals follow one another. With a refused at its probe, a/b becomes the outermost
    // target; its listing fails as well, which leaves c.txt to be planned alone with its 2 bytes.
    // The refusals are reported from the outside in, the reverse of the given order.
    fake.fail_probe("a", denied_error());
    fake.fail_list("a/b", os::ListError::Stage::Open, denied_error());
    Plan p = plan_native({"a/b/c.txt", "a/b", "a"});
    ASSERT_EQ(p.skipped.size(), 2u);
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("a"));
    EXPECT_EQ(os::to_utf8(p.skipped[1].path), shown("a/b"));
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("a/b/c.txt")}));
    EXPECT_EQ(p.bytes, 2u);
}

TEST_F(PlanBuild, SiblingWithCommonPrefixIsNotNested) {
    fake.folder("work");
    fake.file("workshop");
    // "workshop" starts with the text "work", but no separator follows it. A comparison of plain
    // prefixes would take the file for an item inside the folder and lose it as a target.
    Plan p = plan_native({"work", "workshop"});
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("work"), shown("workshop")}));
}

TEST_F(PlanBuild, InputThroughALinkIsNestedByItsCanonicalParent) {
    fake.folder("real");
    fake.folder("real/sub");
    fake.link("jn");
    // canonical_folder now answers "real" for jn, so the parent of jn/sub becomes real and the
    // input turns into real/sub, inside the other target.
    fake.redirect("jn", "real");
    Plan p = plan_native({"real", "jn/sub"});
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("real")}));
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("real/sub"), shown("real")}));
}

TEST_F(PlanBuild, LinkGivenByNameIsOneLinkEntry) {
    fake.folder("real");
    fake.file("real/inside.txt");
    fake.link("jn");
    fake.redirect("jn", "real");
    // Only the parent folder is canonicalised and the last name is left alone, so the link itself
    // is planned, unlike jn/sub above, where the link is part of the parent.
    Plan p = plan_native({"jn"});
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("jn")}));
    EXPECT_EQ(p.links, 1u);
    EXPECT_EQ(p.entries[0].identity.kind, EntryKind::Link);
    // Nothing behind the link is listed or examined; otherwise items of "real" could enter the
    // plan through a link that merely points there.
    EXPECT_EQ(fake.listings("jn"), 0);
    EXPECT_EQ(fake.listings("real"), 0);
    EXPECT_EQ(fake.probes("real/inside.txt"), 0);
}

TEST_F(PlanBuild, CountersFollowTheEntries) {
    fake.folder("w");
    fake.file("w/empty", 0);
    fake.file("w/big", 1000);
    fake.add("w/hard", EntryKind::File, 500, /*links=*/3);
    fake.link("w/lnk");
    fake.folder("w/sub");
    fake.file("top.bin", 24);
    Plan p = plan_native({"top.bin", "w"});
    // top.bin, empty, big and hard. The hard-linked file counts as a file and again in hardlinked,
    // while the link has its own counter.
    EXPECT_EQ(p.files, 4u);
    EXPECT_EQ(p.hardlinked, 1u);
    // 0 + 1000 + 24. The 500 bytes of w/hard are left out, since removing one of three names does
    // not free the contents.
    EXPECT_EQ(p.bytes, 1024u);
    EXPECT_EQ(p.links, 1u);
    EXPECT_EQ(p.folders, 2u);
    // Top-level file at its target's place, before the folder's items.
    EXPECT_EQ(entry_paths(p).front(), shown("top.bin"));
    EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("top.bin"), shown("w")}));
}

// Where the run could not tell whether another program has a file open, the
// plan says so once per volume; the question is asked file by file (the
// owner decides too) until the volume has its note, never for a hard-linked
// file (it is not opened) or anything but a file.
TEST_F(PlanBuild, VolumesWhereInUseCannotBeToldAreNotedOnce) {
    fake.folder("a");
    fake.file("a/1").owner = 0;
    fake.file("a/2").owner = 5;
    fake.file("a/3").owner = 5;
    fake.add("a/hard", EntryKind::File, 1, /*links=*/2).owner = 5;
    fake.link("a/lnk");
    // Files on other volumes, given by their names.
    fake.folder("b");
    fake.add("b/1", EntryKind::File, 1, 1, /*serial=*/2).owner = 5;
    fake.folder("c");
    fake.add("c/1", EntryKind::File, 1, 1, /*serial=*/3).owner = 5;
    // Volumes 1 and 3 are one mount seen under two numbers (a bind mount): one note.
    fake.unseen = [](const os::PathString&, const FileIdentity& id) -> std::optional<os::PathString> {
        if (id.owner != 5) return std::nullopt;
        return os::from_utf8(id.volume_serial == 2 ? "/vol-b" : "/vol-a");
    };
    Plan p = plan_native({"a", "b/1", "c/1"});
    std::vector<std::string> notes;
    for (const os::PathString& v : p.openers_unseen) notes.push_back(os::to_utf8(v));
    EXPECT_EQ(notes, (std::vector<std::string>{"/vol-a", "/vol-b"}));
    std::vector<std::string> asked;
    for (const os::PathString& path : fake.asked_unseen) asked.push_back(os::to_utf8(path));
    EXPECT_EQ(asked, (std::vector<std::string>{shown("a/1"), shown("a/2"), shown("b/1"), shown("c/1")}));
}

// "Only the name is removed" holds for a file that keeps a name outside the
// plan. When the plan holds every name of it, the last to go is overwritten:
// it is no such file, and its size is counted once.
TEST_F(PlanBuild, HardLinkedFilesCountOnlyWhileANameStaysOutside) {
    struct Case {
        const char* name;
        std::uint32_t links;
        int in_plan;  // of them, under w/
        std::uint64_t hardlinked, bytes;
    };
    const Case cases[] = {
        {"one of two names", 2, 1, 1, 0},
        {"both names", 2, 2, 0, 300},
        {"two of three names", 3, 2, 2, 0},
        {"all three names", 3, 3, 0, 300},
    };
    int k = 0;
    for (const Case& c : cases) {
        // A folder of its own per case, in one fake tree.
        const std::string w = "w" + std::to_string(k++);
        fake.folder(w);
        const FileIdentity shared = fake.add(w + "/n0", EntryKind::File, 300, c.links);
        for (int i = 1; i < c.in_plan; ++i)
            fake.add(w + "/n" + std::to_string(i), EntryKind::File, 300, c.links) = shared;
        fake.file(w + "/plain", 4);
        Plan p = plan_native({w});
        EXPECT_EQ(p.files, std::uint64_t(c.in_plan) + 1) << c.name;
        EXPECT_EQ(p.hardlinked, c.hardlinked) << c.name;
        EXPECT_EQ(p.bytes, c.bytes + 4) << c.name;
    }
}

TEST_F(PlanBuild, ProbeFailureOfTargetIsRefusedWithTheSystemsError) {
    fake.file("locked");
    fake.fail_probe("locked", denied_error());
    fake.file("odd");
    fake.fail_probe("odd", other_error());
    // Two different system errors, so that a fixed or swapped error in the refusals would show;
    // both items exist and fail only when probed.
    Plan p = plan_native({"locked", "odd"});
    ASSERT_EQ(p.skipped.size(), 2u);
    EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::IoError, denied_error()));
    EXPECT_EQ(refusal(p.skipped[1].reason), refusal(ReasonKind::IoError, other_error()));
}

// A file or link given by name is planned only where the system holds it
// under that very path: under Wine a Linux link shows as what it points to.
TEST_F(PlanBuild, ItemGivenByNameIsPlannedOnlyWhereTheSystemHoldsIt) {
    struct Row {
        const char* what;
        std::function<void(FakeFs&)> setup;
        std::optional<Refusal> refused;  // nullopt: planned
    };
    const std::vector<Row> rows = {
        {"held in place", [](FakeFs&) {}, std::nullopt},
        {"held as another file (a link to a file outside)", [](FakeFs& f) { f.relocate("w/item", "outside/keep.txt"); },
         refusal(ReasonKind::MountPoint)},
        {"held under a name that differs in case alone", [](FakeFs& f) { f.relocate("w/item", "w/ITEM"); },
         refusal(ReasonKind::MountPoint)},
        {"its final path names another item", [](FakeFs& f) { f.fail_final_path("w/item", changed_error()); },
         refusal(ReasonKind::MountPoint)},
        {"its final path cannot be read", [](FakeFs& f) { f.fail_final_path("w/item", denied_error()); },
         refusal(Reason::io(denied_error()))},
    };
    for (EntryKind kind : {EntryKind::File, EntryKind::Link}) {
        for (const Row& row : rows) {
            FakeFs tree;
            tree.folder("w");
            tree.add("w/item", kind, 7);
            tree.folder("outside");
            tree.file("outside/keep.txt", 9);
            row.setup(tree);
            Plan p = plan_native_in(tree, {"w/item", "outside/keep.txt"});
            const std::string label = std::string(row.what) + (kind == EntryKind::Link ? " (link)" : " (file)");
            if (!row.refused) {
                EXPECT_TRUE(p.skipped.empty()) << label;
                EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("w/item"), shown("outside/keep.txt")}))
                    << label;
                continue;
            }
            ASSERT_EQ(p.skipped.size(), 1u) << label;
            EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("w/item")) << label;
            EXPECT_EQ(refusal(p.skipped[0].reason), *row.refused) << label;
            EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("outside/keep.txt")})) << label;
        }
    }
}

}  // namespace
}  // namespace quelm::test
