// Planning on the real disk: a small fixture tree, deep nesting, and proof
// that planning changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "lang/lang.h"
#include "os/fs.h"
#include "plan/fake_fs.h"
#include "plan/on_disk.h"
#include "plan/plan.h"
#include "plan/refusal.h"
#include "support/temp_dir.h"

namespace quelm::test {
namespace {

namespace fs = std::filesystem;

// Everything observable about a tree that planning could change.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The iterator does not descend through directory symlinks by default, and it starts with the
    // contents of root, not root itself.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& e = *it;
        std::ostringstream s;
        // symlink_status describes a link itself, where status would describe its target.
        const fs::file_status st = e.symlink_status();
        s << int(st.type()) << ' ' << int(st.permissions());
        if (st.type() == fs::file_type::regular) {
            s << ' ' << e.file_size() << ' ' << e.hard_link_count() << ' '
              << e.last_write_time().time_since_epoch().count() << ' ';
            std::ifstream in(e.path(), std::ios::binary);
            // The content goes last on purpose: streaming an empty file's buffer inserts nothing
            // and sets the stream's fail bit, after which further output would be dropped. What
            // was written before is still returned by str().
            s << in.rdbuf();
        } else if (st.type() == fs::file_type::symlink) {
            s << ' ' << fs::read_symlink(e.path()).generic_string();
        }
        out[e.path().native().size() > root.native().size() ? fs::relative(e.path(), root).generic_string() : ""] =
            s.str();
    }
    return out;
}

// Counts what the walk asks of the real file system.
class Recording final : public os::ForwardingPlanningFs {
public:
    Recording() : ForwardingPlanningFs(os::real_fs()) {}

    os::Result<FileIdentity> probe(const os::PathString& p) override {
        // Noted before the call is forwarded, so a probe that fails, such as the one for a missing
        // path, is counted too.
        probed.push_back(os::to_utf8(p));
        return inner_.probe(p);
    }
    // Each listed item comes with its identity: examined as a probe is.
    std::optional<os::ListError> list_folder(const os::PathString& d, const os::EntryCallback& f) override {
        listed.push_back(os::to_utf8(d));
        return inner_.list_folder(d, [&](const os::PathString& name, os::Result<FileIdentity> id) {
            // Joined to a full path so that it matches the spelling used by probe, and the two
            // ways of examining an item add up under one name.
            probed.push_back(os::to_utf8(os::join(d, name)));
            // The callback's answer is passed back unchanged, so the recording does not alter how
            // the listing proceeds.
            return f(name, std::move(id));
        });
    }
    // Vectors keep duplicates, which the tests need in order to notice an item examined or a
    // folder listed twice.
    std::vector<std::string> probed;
    std::vector<std::string> listed;
};

// Every folder comes after everything inside it, and all non-folders come first.
void expect_deletion_order(const Plan& p) {
    bool seen_folder = false;
    // Starts at the maximum so the first folder passes at any depth. After that depths may stay
    // equal or fall: in the fixture tree, sub/deeper at 2, then sub at 1, then the tree itself at
    // 0.
    std::uint64_t last_depth = UINT64_MAX;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const PlanEntry& e = p.entries[i];
        if (e.identity.kind == EntryKind::Folder) {
            seen_folder = true;
            EXPECT_LE(e.depth, last_depth) << os::to_utf8(e.path);
            last_depth = e.depth;
            // Falling depth alone does not show that a folder's contents precede it, since a file
            // could carry a wrong depth. So every later entry is compared by path as well.
            for (std::size_t j = i + 1; j < p.entries.size(); ++j)
                EXPECT_FALSE(same_or_within(p.entries[j].path, e.path) && j != i)
                    << os::to_utf8(p.entries[j].path) << " after " << os::to_utf8(e.path);
        } else {
            EXPECT_FALSE(seen_folder) << os::to_utf8(e.path);
        }
    }
}

TEST(PlanOnDisk, FixtureTreeIsPlannedAndLeftUnchanged) {
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path tree = base / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    // A sibling of the tree, reachable from it through the link alone, so any trace of its
    // contents in the plan or the recording means the link was followed.
    fs::create_directories(base / "outside" / "inner");
    write_file(base / "outside" / "inner" / "secret.txt", "keep me");
    write_file(tree / "a.txt", "hello");
    write_file(tree / "empty", "");
    write_file(tree / "sub" / "deeper" / "c.txt", "0123456789");
    write_file(tree / "hard1", "shared!");
    fs::create_hard_link(tree / "hard1", tree / "sub" / "hard2");
    // Wine shows a Linux symlink as its target, so the link part runs natively only.
    const bool with_link = !windows_paths();
    if (with_link) {
        fs::create_directory_symlink(base / "outside", tree / "to_outside");
        // A name that is not UTF-8 is planned and shown with U+FFFD.
        write_file(tree / fs::path(std::string("bad\xff.txt")), "x");
    }
    // Taken from base rather than tree, so a change to the folder behind the link would show up as
    // well.
    const auto before = snapshot(base);

    Recording recording;
    // Three kinds of argument at once: a folder, a path that does not exist, and a file that
    // already lies inside the given folder.
    const Plan p = plan_on_disk(
        {test::path_string(tree), test::path_string(base / "missing.txt"), test::path_string(tree / "a.txt")},
        recording);

    EXPECT_EQ(snapshot(base), before);

    // Resolved by the file system layer itself, so the prefix has the same spelling as the planned
    // paths and can be cut off by length below.
    const os::PathString canon_tree =
        os::join(*os::real_fs().canonical_folder(test::path_string(base)), os::from_utf8("tree"));
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_TRUE(is_missing(p.skipped[0].reason)) << describe(p.skipped[0].reason);
    // The separately given a.txt is absorbed by the tree that contains it, which leaves one
    // selected path.
    ASSERT_EQ(p.selected.size(), 1u);
    EXPECT_EQ(path_key(p.selected[0]), path_key(canon_tree));

    // A multiset, so an entry planned twice makes the comparison fail instead of merging with its
    // twin. The tree itself becomes the empty name.
    std::multiset<std::string> names;
    for (const PlanEntry& e : p.entries) names.insert(os::to_utf8(e.path).substr(os::to_utf8(canon_tree).size()));
    std::multiset<std::string> expected{
        "", "/a.txt", "/empty", "/hard1", "/sub", "/sub/deeper", "/sub/deeper/c.txt", "/sub/hard2"};
    if (with_link) {
        expected.insert("/to_outside");
        expected.insert("/bad\xEF\xBF\xBD.txt");
    }
    if (windows_paths()) {
        // Elements of a multiset are const, so the names are copied, changed and put into a new
        // one.
        std::multiset<std::string> w;
        for (std::string s : expected) {
            std::replace(s.begin(), s.end(), '/', '\\');
            w.insert(s);
        }
        expected = w;
    }
    EXPECT_EQ(names, expected);
    expect_deletion_order(p);

    EXPECT_EQ(p.folders, 3u);
    EXPECT_EQ(p.links, with_link ? 1u : 0u);
    // Without the link part the files are a.txt, empty, hard1, c.txt and hard2; the badly named
    // file is the sixth.
    EXPECT_EQ(p.files, with_link ? 6u : 5u);
    // Both names of hard1 are in the plan: its content is overwritten, not left to another name.
    EXPECT_EQ(p.hardlinked, 0u);
    // The 7 bytes of "shared!" count once although both of its names are planned: 5 + 0 + 10 + 7 =
    // 22, or 23 with the one-byte file.
    EXPECT_EQ(p.bytes, 5u + 0u + 10u + 7u + (with_link ? 1u : 0u));

    // Each folder listed once, each item probed once, nothing behind the link.
    std::set<std::string> listed(recording.listed.begin(), recording.listed.end());
    // Equal sizes mean that the set dropped no duplicates, so no folder was listed twice.
    EXPECT_EQ(listed.size(), recording.listed.size());
    EXPECT_EQ(recording.listed.size(), 3u);
    // The one exception: a.txt, given as well, is probed for the protection rules before the walk finds it.
    std::map<std::string, int> probes;
    for (const std::string& p : recording.probed) ++probes[p];
    for (const auto& [path, count] : probes) {
        const bool given_inside =
            path_key(os::from_utf8(path)) == path_key(os::join(canon_tree, os::from_utf8("a.txt")));
        EXPECT_EQ(count, given_inside ? 2 : 1) << path;
    }
    // The slash matters: the link to_outside is itself examined, and its path ends in "outside".
    // Listings are held to the stricter test without the slash, since neither the link nor its
    // target may be opened as a folder.
    for (const std::string& p : recording.probed) EXPECT_EQ(p.find("outside/"), std::string::npos) << p;
    for (const std::string& l : recording.listed) EXPECT_EQ(l.find("outside"), std::string::npos) << l;
}

TEST(PlanOnDisk, LinkGivenByNameIsPlannedAsItself) {
    if (windows_paths()) GTEST_SKIP() << "Wine shows a Linux symlink as its target";
    TempDir dir;
    // Resolved first because the planned path is compared exactly with one built from base.
    const fs::path base = fs::canonical(dir.path());
    // The inner folder gives the target some content, so following the link would plan more than
    // one entry.
    fs::create_directories(base / "target" / "inner");
    fs::create_directory_symlink(base / "target", base / "link");
    Plan p = plan_on_disk({test::path_string(base / "link")});
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].identity.kind, EntryKind::Link);
    EXPECT_EQ(p.entries[0].path, test::path_string(base / "link"));
    // Trailing separator: the name is still the link's own.
    Plan q = plan_on_disk({test::path_string(base / "link") + os::SEPARATOR});
    ASSERT_EQ(q.entries.size(), 1u);
    EXPECT_EQ(q.entries[0].identity.kind, EntryKind::Link);
}

TEST(PlanOnDisk, PathsBeyondTheClassicLengthLimit) {
    TempDir dir;
    const os::PathString base = *os::real_fs().canonical_folder(test::path_string(dir.path()));
    const os::PathString top = os::join(base, os::from_utf8("long"));
    os::PathString deep = top;
    // Names run from folder_100 to folder_129, all 10 characters long. With separators they add
    // 330 characters, enough to pass the check below whatever the length of base.
    for (int i = 0; i < 30; ++i) deep = os::join(deep, os::from_utf8("folder_" + std::to_string(100 + i)));
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(os::real_fs().make_private_folder(deep).ok());
    const os::PathString file = os::join(deep, os::from_utf8("f.txt"));
    ASSERT_TRUE(os::real_fs().write_whole_file(file, "abc").ok());

    Plan p = plan_on_disk({top});
    // The text after << is evaluated only on failure, so skipped[0] is not touched while the list
    // is empty.
    ASSERT_TRUE(p.skipped.empty()) << describe(p.skipped[0].reason);
    // Thirty numbered folders, the top one and the file.
    ASSERT_EQ(p.entries.size(), 32u);
    EXPECT_EQ(p.entries.front().path, file);
    EXPECT_EQ(p.entries[1].path, deep);
    EXPECT_EQ(p.entries.back().path, top);
    EXPECT_EQ(p.bytes, 3u);

    // The plan's own order takes the tree apart again.
    for (const PlanEntry& e : p.entries) {
        if (e.identity.kind == EntryKind::Folder) {
            os::NameDisk& names = os::real_disk().names;
            os::Result<os::Folder> parent = names.open_folder(*os::parent_path(e.path));
            ASSERT_TRUE(parent.ok()) << os::to_utf8(e.path);
            EXPECT_TRUE(names.remove_folder(*parent, *os::final_name(e.path), e.identity).ok())
                << os::to_utf8(e.path);
            // Closed within the same round, because the next folder to be removed is this parent,
            // except after the last one.
            names.close_folder(*parent);
        } else {
            EXPECT_TRUE(os::real_fs().delete_file(e.path).ok()) << os::to_utf8(e.path);
        }
    }
    EXPECT_FALSE(os::real_fs().probe(top).ok());
}

// Creates `count` nested folders named `name` below the current directory by
// relative steps (full paths may exceed the system's limit), and enters them.
void descend(int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        fs::create_directory(name);
        fs::current_path(name);
    }
}
// Leaves and removes `count` empty nested folders named `name`, innermost first.
void ascend_removing(int count, const char* name) {
    // Expects the current folder to be the innermost one. Each round steps out first and then
    // removes the folder just left; fs::remove refuses a folder that still has contents.
    for (int i = 0; i < count; ++i) {
        fs::current_path("..");
        fs::remove(name);
    }
}

// Remembers the current folder when constructed and returns to it on scope exit, which includes
// the early return of a failed ASSERT.
struct RestoreCurrentDir {
    fs::path saved = fs::current_path();
    ~RestoreCurrentDir() { fs::current_path(saved); }
};

TEST(PlanOnDisk, DeepNestingIsPlannedWithoutLimit) {
    if (windows_paths()) GTEST_SKIP() << "the 4096-byte path limit is Linux's";
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    constexpr int LEVELS = 2000;
    std::string rel = "n";
    for (int i = 0; i < LEVELS; ++i) rel += "/d";
    // rel is 1 + 2 * 2000 = 4001 bytes long, so this holds for a base of up to 92 bytes.
    ASSERT_LT(base.native().size() + rel.size() + 2, 4096u);

    // Declared after dir and therefore destroyed before it: the process has left the tree by the
    // time dir's destructor runs.
    RestoreCurrentDir restore;
    fs::current_path(base);
    descend(1, "n");
    descend(LEVELS, "d");
    write_file("f", "z");

    Plan p = plan_on_disk({test::path_string(base / "n")});
    ASSERT_TRUE(p.skipped.empty()) << describe(p.skipped[0].reason);
    // The folder n, 2000 folders named d, and the file f. Depth counts from n at 0, which puts f
    // at 2001.
    ASSERT_EQ(p.entries.size(), LEVELS + 2u);
    EXPECT_EQ(p.entries[0].path, test::path_string(base / rel / "f"));
    EXPECT_EQ(p.entries[0].depth, LEVELS + 1u);
    EXPECT_EQ(p.entries[1].depth, std::uint64_t(LEVELS));
    EXPECT_EQ(p.entries.back().path, test::path_string(base / "n"));
    EXPECT_EQ(p.folders, LEVELS + 1u);

    // Beyond the system's path limit the folder is refused with the system's error.
    constexpr int EXTRA = 60;
    // Continues from the innermost d, still the current folder. The 60 extra levels add 120 bytes,
    // so the full path exceeds 4096 bytes whatever the length of base.
    descend(EXTRA, "e");
    Plan q = plan_on_disk({test::path_string(base / "n")});
    // Taken apart before the results are checked, since a failing ASSERT would return and leave
    // the overlong tree behind. The file f has to go before the folder that holds it.
    ascend_removing(EXTRA, "e");
    fs::remove("f");
    ascend_removing(LEVELS, "d");

    ASSERT_EQ(q.skipped.size(), 1u);
    // The refusal names the path that was given, not the folder too deep to reach, and nothing
    // below it is planned in part.
    EXPECT_EQ(q.skipped[0].path, test::path_string(base / "n"));
    ASSERT_TRUE(q.skipped[0].reason.error) << describe(q.skipped[0].reason);
    EXPECT_EQ(q.skipped[0].reason.error->code, ENAMETOOLONG) << describe(q.skipped[0].reason);
    EXPECT_TRUE(q.entries.empty());
    EXPECT_TRUE(q.selected.empty());
}

}  // namespace
}  // namespace quelm::test
