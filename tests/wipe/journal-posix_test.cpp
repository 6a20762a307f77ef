// When a run checkpoints and zeroes a volume's journal, against the removals
// it makes on real folders, and what it then reports per volume.
#include "wipe/journal.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using Access = os::JournalAccess;
using Kind = JournalNote::Kind;

// One log of what reached the disk and the journal, in order; paths below the test's folder.
struct Log {
    PathString base;
    std::vector<std::string> events;
    std::string shown(const PathString& path) const {
        if (path == base) return ".";
        return path.starts_with(base + "/") ? std::string(path.substr(base.size() + 1)) : std::string(path);
    }
};

// The removals of the real disk, each noted.
class RecordingFs : public test::SeamFs {
public:
    explicit RecordingFs(Log& log) : log_(log) {}
    Result<void> remove_name(const os::Folder& f, const PathString& n, const FileIdentity& e) override {
        log_.events.push_back("remove " + log_.shown(f.path));
        return SeamFs::remove_name(f, n, e);
    }
    Result<void> remove_folder(const os::Folder& f, const PathString& n, const FileIdentity& e) override {
        log_.events.push_back("rmdir in " + log_.shown(f.path));
        return SeamFs::remove_folder(f, n, e);
    }

private:
    Log& log_;
};

// A journal that answers `access` for every volume and notes each checkpoint;
// the checkpoint with index `fail_at` fails.
class FakeJournal : public os::JournalDisk {
public:
    FakeJournal(Log& log, Access access) : log_(log), access_(access) {}
    int fail_at = -1;
    int opened = 0, closed = 0;
    std::vector<std::pair<PathString, std::uint64_t>> asked;  // folder, volume

    os::JournalVolume open_journal(const PathString& folder, std::uint64_t volume_serial) override {
        ++opened;
        asked.emplace_back(folder, volume_serial);
        os::JournalVolume v;
        v.access = access_;
        v.volume = "/vol-" + std::to_string(volume_serial);
        if (access_ == Access::Clearable) v.handle = 7;
        return v;
    }
    os::Result<void> checkpoint(const os::JournalVolume& v, bool zero_out) override {
        EXPECT_EQ(v.handle, 7) << "a checkpoint on a volume that was not clearable";
        log_.events.push_back(zero_out ? "zero" : "checkpoint");
        if (checkpoints_++ == fail_at) return os::OsError::from_code(5);
        return {};
    }
    void close_journal(os::JournalVolume& v) override {
        if (v.handle != os::NO_FILE) ++closed;
        v.handle = os::NO_FILE;
    }

private:
    Log& log_;
    Access access_;
    int checkpoints_ = 0;
};

// Stops the run once `after` entries are finished (-1: never).
class StopAfter : public RunObserver {
public:
    explicit StopAfter(int after) : after_(after) {}
    void entry_finished() override { ++finished_; }
    bool stop_requested() override { return after_ >= 0 && finished_ >= after_; }

private:
    int after_;
    int finished_ = 0;
};

struct RunCase {
    const char* name;
    Access access;
    std::vector<std::string> folders;  // made first, in this order
    std::vector<std::string> files;
    std::vector<std::string> entries;  // the plan, in its order
    int stop_after = -1;
    int fail_at = -1;
    std::vector<std::string> events;
    std::optional<Kind> note;  // nullopt: no note
    std::uint64_t deleted = 0;
};

void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

const RunCase RUN_CASES[] = {
    {"folder_of_files", Access::Clearable, {"top"}, {"top/a", "top/b"}, {"top/a", "top/b", "top"}, -1, -1,
     {"remove top", "remove top", "checkpoint", "rmdir in .", "zero"}, Kind::Cleared, 3},
    // Every folder that is removed after a name in it changed: its blocks are
    // freed with it, so they must be home first.
    {"nested_folders", Access::Clearable, {"top", "top/sub"}, {"top/sub/a", "top/b"},
     {"top/sub/a", "top/b", "top/sub", "top"}, -1, -1,
     {"remove top/sub", "remove top", "checkpoint", "rmdir in top", "checkpoint", "rmdir in .", "zero"},
     Kind::Cleared, 4},
    // A sibling whose own names were home before the first checkpoint needs none.
    {"siblings", Access::Clearable, {"top", "top/x", "top/y"}, {"top/x/a", "top/y/b"},
     {"top/x/a", "top/y/b", "top/x", "top/y", "top"}, -1, -1,
     {"remove top/x", "remove top/y", "checkpoint", "rmdir in top", "rmdir in top", "checkpoint", "rmdir in .",
      "zero"},
     Kind::Cleared, 5},
    {"folder_kept", Access::Clearable, {"top"}, {"top/a", "top/b"}, {"top/a", "top/b"}, -1, -1,
     {"remove top", "remove top", "zero"}, Kind::Cleared, 2},
    {"empty_folder", Access::Clearable, {"top"}, {}, {"top"}, -1, -1, {"rmdir in .", "zero"}, Kind::Cleared, 1},
    // A stopped run removes no folder, and still zeroes what it reached.
    {"stopped", Access::Clearable, {"top"}, {"top/a", "top/b"}, {"top/a", "top/b", "top"}, 1, -1,
     {"remove top", "zero"}, Kind::Cleared, 1},
    // A failed checkpoint is no failure of an entry; the run goes on and says so at the end.
    {"checkpoint_fails", Access::Clearable, {"top"}, {"top/a"}, {"top/a", "top"}, -1, 0,
     {"remove top", "checkpoint", "rmdir in .", "zero"}, Kind::Failed, 2},
    {"zeroing_fails", Access::Clearable, {"top"}, {"top/a"}, {"top/a", "top"}, -1, 1,
     {"remove top", "checkpoint", "rmdir in .", "zero"}, Kind::Failed, 2},
    {"needs_root", Access::NeedsRoot, {"top"}, {"top/a", "top/b"}, {"top/a", "top/b", "top"}, -1, -1,
     {"remove top", "remove top", "rmdir in ."}, Kind::NeedsRoot, 3},
    {"unsupported", Access::Unsupported, {"top"}, {"top/a"}, {"top/a", "top"}, -1, -1,
     {"remove top", "rmdir in ."}, Kind::Unsupported, 2},
    {"no_journal", Access::NotApplicable, {"top"}, {"top/a"}, {"top/a", "top"}, -1, -1,
     {"remove top", "rmdir in ."}, std::nullopt, 2},
};

class JournalRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(JournalRun, CheckpointsBetweenTheRemovalsAndReportsTheVolume) {
    const RunCase& c = GetParam();
    test::TempDir dir;
    Log log{test::path_string(dir / ""), {}};
    log.base.pop_back();  // without the separator
    for (const auto& f : c.folders) fs::create_directory(dir / f);
    for (const auto& f : c.files) test::write_file(dir / f, "content of " + f);
    std::vector<PlanEntry> entries;
    for (const auto& e : c.entries) entries.push_back(test::entry_for(dir / e));

    RecordingFs seam(log);
    FakeJournal journal(log, c.access);
    journal.fail_at = c.fail_at;
    os::Disk disk = seam.disk();
    disk.journal = &journal;
    StopAfter observer(c.stop_after);
    const Outcome o = run_plan(entries, 0, disk, seam, observer);

    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(o.deleted, c.deleted);
    EXPECT_EQ(o.failures.size(), c.stop_after < 0 ? 0u : entries.size() - c.deleted);
    ASSERT_EQ(o.journals.size(), c.note ? 1u : 0u);
    if (c.note) {
        EXPECT_EQ(o.journals[0].kind, *c.note);
        EXPECT_EQ(o.journals[0].volume, "/vol-" + std::to_string(entries[0].identity.volume_serial));
        EXPECT_EQ(o.journals[0].error.has_value(), *c.note == Kind::Failed);
    }
    // Asked once, about the folder of the first entry, and let go of again.
    ASSERT_EQ(journal.opened, 1);
    EXPECT_EQ(journal.asked[0].first, test::path_string((dir / c.entries[0]).parent_path()));
    EXPECT_EQ(journal.asked[0].second, entries[0].identity.volume_serial);
    EXPECT_EQ(journal.closed, c.access == Access::Clearable ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalRun, ::testing::ValuesIn(RUN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A promise that rests on the journal's clear is taken back when the clear
// fails: the files whose content (data=journal, inline data) or attribute
// values only the clear takes out of the journal are counted apart, and the
// run did not succeed. Hard-linked names are never among the secure ones.
struct FailedClearCase {
    const char* name;
    int fail_at;                // the checkpoint that fails (-1: none; 0: the one before the folder; 1: the zeroing)
    bool contents_journalled;   // the plan marks the files as relying on the clear
    bool attributes;            // top/b has an attribute value, which the run overwrites
    std::uint64_t journal_kept; // counted apart
    bool succeeded;
};

void PrintTo(const FailedClearCase& row, std::ostream* out) { *out << row.name; }

class JournalFailedClear : public ::testing::TestWithParam<FailedClearCase> {};

TEST_P(JournalFailedClear, TakesBackWhatRestedOnIt) {
    const FailedClearCase& c = GetParam();
    test::TempDir dir;
    Log log{test::path_string(dir.path()), {}};
    fs::create_directory(dir / "top");
    test::write_file(dir / "top/a", "content of a");
    test::write_file(dir / "top/b", "content of b");
    test::write_file(dir / "top/c", "content of c");
    fs::create_hard_link(dir / "top/c", dir / "c-elsewhere");
    if (c.attributes) {
        const std::string value = "QVALUE";
        if (::setxattr((dir / "top/b").c_str(), "user.tag", value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "no user attributes here";
    }
    std::vector<PlanEntry> entries;
    for (const char* e : {"top/a", "top/b", "top/c", "top"}) {
        entries.push_back(test::entry_for(dir / e));
        entries.back().relies_on_journal_clear = c.contents_journalled && entries.back().identity.kind == EntryKind::File;
    }
    RecordingFs seam(log);
    FakeJournal journal(log, Access::Clearable);
    journal.fail_at = c.fail_at;
    os::Disk disk = seam.disk();
    disk.journal = &journal;
    StopAfter observer(-1);
    const Outcome o = run_plan(entries, 0, disk, seam, observer);

    EXPECT_TRUE(o.failures.empty());
    EXPECT_EQ(o.deleted, 4u);
    EXPECT_EQ(o.name_only.size(), 1u) << "top/c has another name";
    EXPECT_EQ(o.journal_kept, c.journal_kept);
    ASSERT_EQ(o.journals.size(), 1u);
    EXPECT_EQ(o.journals[0].content_kept, c.journal_kept);
    // The folder, and the files not counted apart; never the hard link.
    EXPECT_EQ(securely_deleted(o), 3u - c.journal_kept);
    EXPECT_EQ(run_succeeded(o), c.succeeded);
}

const FailedClearCase FAILED_CLEAR_CASES[] = {
    {"cleared_data_journal", -1, true, false, 0, true},
    {"cleared_attribute", -1, false, true, 0, true},
    {"zeroing_fails_data_journal", 1, true, false, 2, false},
    {"checkpoint_fails_data_journal", 0, true, true, 2, false},
    {"zeroing_fails_attribute_only", 1, false, true, 1, false},
    // Only names were in the journal: every content was reached, and still the run did not do what it said.
    {"zeroing_fails_names_only", 1, false, false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, JournalFailedClear, ::testing::ValuesIn(FAILED_CLEAR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk without journals: the run asks nothing and says nothing.
TEST(JournalRunWithout, NoJournalNoNote) {
    test::TempDir dir;
    fs::create_directory(dir / "top");
    test::write_file(dir / "top/a", "a");
    const std::vector<PlanEntry> entries = {test::entry_for(dir / "top/a"), test::entry_for(dir / "top")};
    test::SeamFs seam;
    StopAfter observer(-1);
    const Outcome o = run_plan(entries, 1, seam.disk(), seam, observer);
    EXPECT_EQ(o.deleted, 2u);
    EXPECT_TRUE(o.journals.empty());
    EXPECT_FALSE(fs::exists(dir / "top"));
}

// Entries on two volumes: each volume is asked once and checkpointed on its
// own, and the notes come in the order the run reached the volumes.
TEST(JournalSweepVolumes, EachVolumeOnItsOwn) {
    Log log{"/m", {}};
    FakeJournal journal(log, Access::Clearable);
    auto entry = [](const char* path, EntryKind kind, std::uint64_t volume) {
        PlanEntry e{path, {}, 0};
        e.identity.kind = kind;
        e.identity.volume_serial = volume;
        return e;
    };
    const std::vector<PlanEntry> plan = {
        entry("/b/top/f", EntryKind::File, 2), entry("/a/top/f", EntryKind::File, 1),
        entry("/a/top/g", EntryKind::Link, 1), entry("/a/top", EntryKind::Folder, 1),
        entry("/b/top", EntryKind::Folder, 2), entry("/b/kept", EntryKind::Folder, 2)};
    std::vector<JournalNote> notes;
    {
        JournalSweep sweep(&journal);
        for (const PlanEntry& e : plan) {
            sweep.before(e);
            log.events.push_back("entry " + e.path);
            sweep.after(e);
        }
        notes = sweep.finish();
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"entry /b/top/f", "entry /a/top/f", "entry /a/top/g",
                                                     "checkpoint", "entry /a/top", "checkpoint", "entry /b/top",
                                                     "entry /b/kept", "zero", "zero"}));
    EXPECT_EQ(journal.opened, 2);
    EXPECT_EQ(journal.asked, (std::vector<std::pair<PathString, std::uint64_t>>{{"/b/top", 2}, {"/a/top", 1}}));
    EXPECT_EQ(journal.closed, 2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].volume, "/vol-2");
    EXPECT_EQ(notes[1].volume, "/vol-1");
    EXPECT_EQ(notes[0].kind, Kind::Cleared);
    EXPECT_EQ(notes[1].kind, Kind::Cleared);
}

// The report's line per note, as the user reads it.
TEST(JournalLine, InBothLanguages) {
    const os::OsError device{5, os::ErrorKind::Other, "Input/output error"};
    struct Row {
        JournalNote note;
        const char* en;
        const char* de;
    };
    const Row rows[] = {
        {{Kind::Cleared, "/srv/data", {}}, "names and journal copies cleared on /srv/data",
         "Namen und Journalkopien auf /srv/data gel\u00f6scht"},
        {{Kind::NeedsRoot, "/", {}},
         "deleted names and attribute values may remain in the journal of /: run as root to clear them",
         "gel\u00f6schte Namen und Attributwerte k\u00f6nnen im Journal von / verbleiben: als root ausf\u00fchren, um "
         "sie zu entfernen"},
        {{Kind::NamesRemain, "/srv/x", {}}, "deleted names may remain in the metadata of /srv/x",
         "gel\u00f6schte Namen k\u00f6nnen in den Metadaten von /srv/x verbleiben"},
        {{Kind::Unsupported, "/home", {}}, "deleted names may remain in the journal of /home: this system cannot clear it",
         "gel\u00f6schte Namen k\u00f6nnen im Journal von /home verbleiben: dieses System kann es nicht leeren"},
        {{Kind::Failed, "/mnt/usb", device},
         "the journal of /mnt/usb could not be cleared: Input/output error (os error 5)",
         "das Journal von /mnt/usb konnte nicht geleert werden: Input/output error (os error 5)"},
        // A mount point is a name from disk like any other.
        {{Kind::Cleared, "/mnt/a\nb", {}}, "names and journal copies cleared on /mnt/a\\nb",
         "Namen und Journalkopien auf /mnt/a\\nb gel\u00f6scht"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(journal_line(row.note, Lang::English), row.en);
        EXPECT_EQ(journal_line(row.note, Lang::German), row.de);
    }
}

// --- on the raw image of a loop-mounted ext4 volume, deleted by the program ---

// Runs a shell command; its failure fails the test.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// A loop-mounted ext4 image of its own, unmounted and removed at the end.
struct Ext4Image {
    test::TempDir dir;
    fs::path image = dir / "disk.img";
    fs::path mount = dir / "mnt";
    std::string options;
    bool mounted = false;
    Ext4Image(std::string mount_options, const std::string& size, const std::string& mkfs = "mkfs.ext4 -q -F")
        : options(std::move(mount_options)) {
        fs::create_directory(mount);
        shell("truncate -s " + size + " " + image.string() + " && " + mkfs + " " + image.string() + " >/dev/null");
        remount();
    }
    void remount() {
        unmount();
        shell("mount -o " + options + " " + image.string() + " " + mount.string());
        mounted = true;
    }
    void unmount() {
        if (mounted) shell("umount " + mount.string());
        mounted = false;
    }
    ~Ext4Image() { unmount(); }
};

// How many different markers "<tag>-NNNNNN-zq" the bytes hold.
std::size_t markers_in(const std::string& bytes, const std::string& tag) {
    std::set<std::string> found;
    const std::string head = tag + "-";
    for (std::size_t at = bytes.find(head); at != std::string::npos; at = bytes.find(head, at + 1)) {
        const std::string number = bytes.substr(at + head.size(), 6);
        if (number.size() == 6 && number.find_first_not_of("0123456789") == std::string::npos &&
            bytes.compare(at + head.size() + 6, 3, "-zq") == 0)
            found.insert(number);
    }
    return found.size();
}

std::string marker(const char* tag, int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%s-%06d-zq", tag, n);
    return text;
}

enum class Tree {
    Files,    // set/ with 300 marker-named files
    Nested,   // set/ with 30 marker-named folders, each with a marker-named folder of 10 marker-named files
    Content,  // set/ with one file of 4 MiB of marker content, already written home before the run
};

struct ImageCase {
    const char* name;
    const char* options;  // mount options
    Tree tree;
    bool as_root;  // else without CAP_SYS_ADMIN
};

void PrintTo(const ImageCase& row, std::ostream* out) { *out << row.name; }

const ImageCase IMAGE_CASES[] = {
    {"folder_of_files_as_root", "loop", Tree::Files, true},
    {"folder_of_files_without_capability", "loop", Tree::Files, false},
    {"nested_folders_as_root", "loop", Tree::Nested, true},
    {"data_journal_content_as_root", "loop,data=journal", Tree::Content, true},
    {"data_journal_content_without_capability", "loop,data=journal", Tree::Content, false},
};

class JournalImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(JournalImage, DeletedNamesAndContentGoneFromTheRawImageOnlyWithTheCapability) {
    const ImageCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    if (!have("mkfs.ext4") || !have("setpriv")) GTEST_SKIP() << "mkfs.ext4 or setpriv is not installed";
    // Large enough for a journal (16 MiB) that the content passes through without wrapping over its old copies.
    Ext4Image disk(c.options, c.tree == Tree::Content ? "256M" : "96M");
    const fs::path set = disk.mount / "set";
    fs::create_directory(set);
    struct stat st;
    ASSERT_EQ(::stat(set.c_str(), &st), 0);
    if (os::real_journal().access(test::path_string(disk.mount), st.st_dev) != Access::Clearable)
        GTEST_SKIP() << "this kernel cannot checkpoint an ext4 journal (Linux 5.13 and later can)";

    std::vector<const char*> tags;
    switch (c.tree) {
        case Tree::Files:
            tags = {"qlname"};
            for (int i = 0; i < 300; ++i) test::write_file(set / (marker("qlname", i) + ".txt"), "x");
            break;
        case Tree::Nested:
            tags = {"qlname", "qldir", "qldeep"};
            for (int d = 0; d < 30; ++d) {
                const fs::path deep = set / marker("qldir", d) / marker("qldeep", d);
                fs::create_directories(deep);
                for (int i = 0; i < 10; ++i) test::write_file(deep / (marker("qlname", d * 10 + i) + ".txt"), "x");
            }
            break;
        case Tree::Content: {
            tags = {"qlcont"};
            std::string content;
            for (int i = 0; content.size() < (4u << 20); ++i) content += marker("qlcont", i) + "|";
            test::write_file(set / "content.bin", content);
            break;
        }
    }
    shell("sync");
    // The content an old file has: in its home blocks, not only in the journal.
    if (c.tree == Tree::Content) disk.remount();

    test::ChildRun run;
    run.env = {{"QUELM_LANG", "en"}};
    fs::path exe = test::quelm_exe();
    if (!c.as_root) {
        run.args = {"--inh-caps=-all", "--bounding-set=-sys_admin", exe.string()};
        exe = "/usr/bin/setpriv";
    }
    run.args.push_back(set.string());
    const test::ChildResult result = test::run_in_terminal(exe, run, test::confirm_deletion());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(set));
    const std::string said = c.as_root ? "names and journal copies cleared on " + disk.mount.string()
                                       : "deleted names and attribute values may remain in the journal of " +
                                             disk.mount.string() + ": run as root to clear them";
    // Journalled content is reached only where the run clears the journal:
    // elsewhere the plan notes it before the prompt and the report counts it apart.
    const bool content_kept = c.tree == Tree::Content && !c.as_root;
    const std::string counted = content_kept ? "old content may remain on the medium (see the note above).\r\n"
                                             : "entries securely deleted.\r\n";
    EXPECT_NE(result.out.find(counted + said + "\r\n"), std::string::npos) << result.out;
    const std::size_t prompt = result.out.find("yes");
    EXPECT_EQ(result.out.substr(0, prompt).find("data=journal") != std::string::npos, content_kept) << result.out;
    disk.unmount();

    const std::string raw = test::read_file(disk.image);
    ASSERT_GT(raw.size(), 90u << 20);
    for (const char* tag : tags) {
        const std::size_t left = markers_in(raw, tag);
        if (c.as_root)
            EXPECT_EQ(left, 0u) << tag << ": still on the image";
        else
            EXPECT_GT(left, 0u) << tag << ": gone without the checkpoint; the test no longer shows what it clears";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalImage, ::testing::ValuesIn(IMAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A stopped run clears the journal of what it did: the names of the files it
// removed before the stop are gone from the image, their folder stays.
TEST(JournalImageStopped, NamesOfTheFilesRemovedBeforeTheStopAreGone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    if (!have("mkfs.ext4")) GTEST_SKIP() << "mkfs.ext4 is not installed";
    Ext4Image disk("loop", "256M");
    const fs::path set = disk.mount / "set", big = disk.mount / "big.bin";
    fs::create_directory(set);
    struct stat st;
    ASSERT_EQ(::stat(set.c_str(), &st), 0);
    if (os::real_journal().access(test::path_string(disk.mount), st.st_dev) != Access::Clearable)
        GTEST_SKIP() << "this kernel cannot checkpoint an ext4 journal (Linux 5.13 and later can)";
    for (int i = 0; i < 300; ++i) test::write_file(set / (marker("qlname", i) + ".txt"), "x");
    test::write_file(big, std::string(64u << 20, 'B'));
    shell("sync");

    // The small files first, then the big one, slowed so that the stop comes before the run ends.
    test::ChildRun run;
    run.args = {set.string(), big.string()};
    run.env = {{"QUELM_LANG", "en"},
               {"LD_PRELOAD", QUELM_FAULT_SHIM},
               {"QUELM_SHIM_FAIL", "slow-write"},
               {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    test::TerminalSession session = test::confirm_deletion();
    session.signal_after = " entries \u00b7 ";  // the progress line: the run is under way
    session.signals = {{0, SIGINT}};
    const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run, session);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("interrupted"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::exists(set)) << "the stop came after the folder";
    EXPECT_NE(result.out.find("names and journal copies cleared on " + disk.mount.string() + "\r\n"),
              std::string::npos)
        << result.out;
    std::vector<std::string> removed;
    for (int i = 0; i < 300; ++i)
        if (!fs::exists(set / (marker("qlname", i) + ".txt"))) removed.push_back(marker("qlname", i));
    disk.unmount();

    ASSERT_FALSE(removed.empty()) << "the stop came before any file was removed";
    const std::string raw = test::read_file(disk.image);
    int left = 0;
    for (const std::string& name : removed) left += raw.find(name) != std::string::npos;
    EXPECT_EQ(left, 0) << "of " << removed.size() << " removed names, still on the image";
}

// Only a volume with a journal to clear gets a journal line, whoever runs the
// program: no "run as root" where root would get nothing either. A volume
// without a journal keeps removed names in its own folder blocks, and the
// report says so; a volume in memory keeps nothing.
struct QuietCase {
    const char* name;
    const char* mkfs;
    const char* options;
    bool as_root;
    bool names_line = true;
};

void PrintTo(const QuietCase& row, std::ostream* out) { *out << row.name; }

const QuietCase QUIET_CASES[] = {
    {"ext4_without_journal_as_root", "mkfs.ext4 -q -F -O ^has_journal", "loop", true},
    {"ext4_without_journal_without_capability", "mkfs.ext4 -q -F -O ^has_journal", "loop", false},
    {"ext2_as_root", "mkfs.ext2 -q -F", "loop", true},
    {"tmpfs_without_capability", nullptr, nullptr, false, false},
};

class JournalQuiet : public ::testing::TestWithParam<QuietCase> {};

TEST_P(JournalQuiet, NoJournalNoJournalLine) {
    const QuietCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    if (!have("mkfs.ext4") || !have("mkfs.ext2") || !have("setpriv")) GTEST_SKIP() << "e2fsprogs or setpriv missing";
    std::optional<Ext4Image> disk;
    test::TempDir tmp;
    fs::path volume = tmp / "mnt";
    struct Unmount {
        std::string path;
        ~Unmount() {
            if (!path.empty()) std::system(("umount " + path).c_str());
        }
    } tmpfs;
    if (c.mkfs) {
        disk.emplace(c.options, "32M", c.mkfs);
        volume = disk->mount;
    } else {
        fs::create_directory(volume);
        shell("mount -t tmpfs -o size=8M tmpfs " + volume.string());
        tmpfs.path = volume.string();
    }
    const fs::path set = volume / "set";
    fs::create_directory(set);
    test::write_file(set / "a.txt", "a");

    test::ChildRun run;
    run.env = {{"QUELM_LANG", "en"}};
    fs::path exe = test::quelm_exe();
    if (!c.as_root) {
        run.args = {"--inh-caps=-all", "--bounding-set=-sys_admin", exe.string()};
        exe = "/usr/bin/setpriv";
    }
    run.args.push_back(set.string());
    const test::ChildResult result = test::run_in_terminal(exe, run, test::confirm_deletion());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(set));
    std::string tail = "2 entries securely deleted.\r\n";
    if (c.names_line) tail += "deleted names may remain in the metadata of " + volume.string() + "\r\n";
    ASSERT_GE(result.out.size(), tail.size()) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << "the report ends with its count";
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalQuiet, ::testing::ValuesIn(QUIET_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelm
