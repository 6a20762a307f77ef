// The FileSystem contract on a real disk; the same tests run natively and,
// against the Windows backend, under Wine.
#include "os/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "os/process.h"
#include "support/temp_dir.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

// Runs the real file system layer against a temporary directory and checks results, error kinds
// and what is left on disk. The tests set up and inspect the disk largely through std::filesystem
// and the test helpers, so the layer is not its own witness. Renaming and removing take an open
// folder, a name inside it and a FileIdentity probed beforehand, so those tests first call held()
// and identity(). The override test swaps single interfaces for a scope, while the error text and
// volume fact tests at the end need no disk.
class FileSystemTest : public ::testing::Test {
protected:
    // Passing through stdfs::path gives the platform's native string type, wide on Windows and
    // narrow on POSIX, so one literal serves both.
    static PathString child_name(const char* name) { return stdfs::path(name).native(); }
    // Tests write "d/f" everywhere; make_preferred turns the slashes into backslashes on Windows
    // and changes nothing on POSIX.
    PathString at(const std::string& relative) const { return (root_ / relative).make_preferred().native(); }
    void make_file(const std::string& relative, const std::string& bytes) const {
        quelm::test::write_file(root_ / relative, bytes);
    }
    std::string content(const std::string& relative) const { return quelm::test::read_file(root_ / relative); }
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    bool exists(const std::string& relative) const { return stdfs::exists(stdfs::symlink_status(root_ / relative)); }
    // ASSERT_* cannot be used in a function that returns a value, so a failed probe is recorded
    // with EXPECT_TRUE and the caller goes on with an empty identity.
    FileIdentity identity(const std::string& relative) {
        Result<FileIdentity> id = fs_.probe(at(relative));
        EXPECT_TRUE(id.ok()) << relative;
        return id.ok() ? *id : FileIdentity{};
    }

    // A folder opened for the steps on its items, closed with the scope.
    struct HeldFolder {
        FileSystem& fs;
        Folder folder;
        // Runs on every way out of the scope, including the early return of a failed ASSERT_*.
        ~HeldFolder() { fs.close_folder(folder); }
    };
    // The default "." opens the test's root itself. The struct is returned as an unnamed
    // temporary, which C++17 builds directly in the caller's variable, so the destructor runs
    // once. Returning a named copy could close the same folder twice.
    HeldFolder held(const std::string& relative = ".") {
        Result<Folder> opened = fs_.open_folder(at(relative));
        EXPECT_TRUE(opened.ok()) << relative << ": " << (opened.ok() ? "" : opened.error().display());
        return HeldFolder{fs_, opened.ok() ? *opened : Folder{}};
    }

    FileSystem& fs_ = real_fs();
    quelm::test::TempDir dir_;
    // Refers into dir_, so dir_ has to stay declared above it: members are initialised in the
    // order of declaration.
    const stdfs::path& root_ = dir_.path();
};

TEST_F(FileSystemTest, ProbeTellsFilesFoldersAndHardLinksApart) {
    make_file("f", "hello");
    stdfs::create_directory(root_ / "d");
    const Result<FileIdentity> file = fs_.probe(at("f"));
    const Result<FileIdentity> folder = fs_.probe(at("d"));
    ASSERT_TRUE(file.ok()) << file.error().display();
    ASSERT_TRUE(folder.ok()) << folder.error().display();
    EXPECT_EQ(file->kind, EntryKind::File);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->link_count, 1u);
    EXPECT_EQ(folder->kind, EntryKind::Folder);
    // Both items lie on one volume, so the serial cannot tell them apart and the file index has
    // to.
    EXPECT_EQ(folder->volume_serial, file->volume_serial);
    EXPECT_NE(folder->file_index, file->file_index);
    EXPECT_FALSE(file->same_item(*folder));

    stdfs::create_hard_link(root_ / "f", root_ / "g");
    // Both names are probed afresh, because an identity is a snapshot: the one in file still says
    // one link.
    const Result<FileIdentity> first = fs_.probe(at("f"));
    const Result<FileIdentity> second = fs_.probe(at("g"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->link_count, 2u);
    EXPECT_EQ(second->link_count, 2u);
    EXPECT_TRUE(first->same_item(*second));
    // The older probe holds a link count of 1 and this one 2, yet they must match: same_item may
    // not depend on the count.
    EXPECT_TRUE(first->same_item(*file));
}

TEST_F(FileSystemTest, ProbeOfMissingItemIsNotFound) {
    for (const char* name : {"missing", "missing/inner"}) {
        SCOPED_TRACE(name);
        const Result<FileIdentity> r = fs_.probe(at(name));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
        EXPECT_NE(r.error().code, 0) << "the system's error, with its code";
        EXPECT_NE(r.error().display().find("(os error "), std::string::npos) << r.error().display();
    }
}

TEST_F(FileSystemTest, ListFolderYieldsEveryNameOnceAndStopsWhenAsked) {
    make_file("a", "");
    make_file(".hidden", "x");
    stdfs::create_directory(root_ / "sub");
    // A multiset keeps duplicates, so a name reported twice fails the comparison; a set would hide
    // it. Entries for "." or ".." would fail it too.
    std::multiset<PathString> names;
    const std::optional<ListError> error = fs_.list_folder(root_.native(), [&](const PathString& name) {
        names.insert(name);
        return true;
    });
    EXPECT_FALSE(error.has_value());
    const std::multiset<PathString> expected = {child_name("a"), child_name(".hidden"), child_name("sub")};
    EXPECT_EQ(names, expected);

    int calls = 0;
    // The callback returns 1 < 1, that is false, on its first call. The listing must end there
    // although more names remain, and a stop on request is not an error.
    EXPECT_FALSE(fs_.list_folder(root_.native(), [&](const PathString&) { return ++calls < 1; }).has_value());
    EXPECT_EQ(calls, 1);
}

TEST_F(FileSystemTest, ListingWithIdentitiesGivesWhatAProbeOfEachItemGives) {
    make_file("a", "12345");
    make_file("b", "");
    stdfs::create_directory(root_ / "sub");
    std::vector<PathString> names;
    // Mismatches are counted rather than asserted on the spot, since ASSERT_* cannot return from a
    // lambda that yields a bool.
    int mismatches = 0;
    const std::optional<ListError> error =
        fs_.list_folder(root_.native(), [&](const PathString& name, Result<FileIdentity> listed) {
            names.push_back(name);
            const Result<FileIdentity> probed = fs_.probe(join(root_.native(), name));
            // ok() is tested on both results first, so the short circuit keeps a failed one from
            // being dereferenced.
            const bool same = listed.ok() && probed.ok() && listed->same_item(*probed) &&
                              listed->size == probed->size && listed->link_count == probed->link_count &&
                              listed->mount_root == probed->mount_root;
            mismatches += !same;
            return true;
        });
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(mismatches, 0);
    // The names and their order are the names-only listing's.
    std::vector<PathString> plain;
    EXPECT_FALSE(fs_.list_folder(root_.native(),
                                 [&](const PathString& name) {
                                     plain.push_back(name);
                                     return true;
                                 })
                     .has_value());
    // Compared as vectors, so the order counts as well as the names. The size check below keeps
    // two empty listings from passing as equal.
    EXPECT_EQ(names, plain);
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(FileSystemTest, ListingAMissingFolderFailsAtTheStartWithNotFound) {
    int calls = 0;
    const std::optional<ListError> error =
        fs_.list_folder(at("missing"), [&](const PathString&) { return ++calls > 0; });
    ASSERT_TRUE(error.has_value());
    // The stage tells a folder that could not be opened from a listing that broke off midway. Here
    // no name may have been handed out before the failure.
    EXPECT_EQ(error->stage, ListError::Stage::Open);
    EXPECT_EQ(error->error.kind, ErrorKind::NotFound);
    EXPECT_EQ(calls, 0);
}

TEST_F(FileSystemTest, RenameNeverReplacesAnExistingName) {
    make_file("a", "A");
    make_file("b", "B");
    const HeldFolder here = held();
    // Probed once and used for both renames: the refused attempt must leave the item as it was, so
    // the identity still fits the second time.
    const FileIdentity a = identity("a");
    const Result<void> refused = fs_.rename_no_replace(here.folder, child_name("a"), child_name("b"), a);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::AlreadyExists);
    // Both contents are read back, because a rename that reports a refusal could still have
    // replaced or moved something.
    EXPECT_EQ(content("a"), "A");
    EXPECT_EQ(content("b"), "B");

    ASSERT_TRUE(fs_.rename_no_replace(here.folder, child_name("a"), child_name("c"), a).ok());
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(content("c"), "A");
}

TEST_F(FileSystemTest, RemoveFolderRefusesAFolderThatIsNotEmpty) {
    stdfs::create_directory(root_ / "d");
    make_file("d/f", "x");
    const HeldFolder here = held();
    // Taken while the folder still holds a file and used again after that file is gone, so a
    // change in the folder's contents must not make its identity stale.
    const FileIdentity d = identity("d");
    Result<bool> holds = fs_.holds_anything(here.folder, child_name("d"));
    ASSERT_TRUE(holds.ok());
    EXPECT_TRUE(*holds);
    const Result<void> refused = fs_.remove_folder(here.folder, child_name("d"), d);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::DirNotEmpty);
    EXPECT_TRUE(exists("d/f"));

    {
        // The inner scope closes the handle on "d" before "d" itself is removed; on Windows an
        // open handle can keep a folder from going away.
        const HeldFolder inner = held("d");
        ASSERT_TRUE(fs_.remove_name(inner.folder, child_name("f"), identity("d/f")).ok());
    }
    holds = fs_.holds_anything(here.folder, child_name("d"));
    ASSERT_TRUE(holds.ok());
    EXPECT_FALSE(*holds);
    ASSERT_TRUE(fs_.remove_folder(here.folder, child_name("d"), d).ok());
    EXPECT_FALSE(exists("d"));
    // A missing folder is an error here and not simply empty, so a caller can tell the two apart.
    EXPECT_EQ(fs_.holds_anything(here.folder, child_name("d")).error().kind, ErrorKind::NotFound);
}

TEST_F(FileSystemTest, ProbeInAFolderMatchesTheProbeByPath) {
    make_file("f", "hello");
    stdfs::create_directory(root_ / "d");
    const HeldFolder here = held();
    for (const char* name : {"f", "d"}) {
        const Result<FileIdentity> at_folder = fs_.probe_at(here.folder, child_name(name));
        ASSERT_TRUE(at_folder.ok()) << name;
        // The probe through the open folder and the one by full path must name the same item, as
        // the identity from one is handed to calls that work through the other.
        EXPECT_TRUE(at_folder->same_item(identity(name))) << name;
    }
    EXPECT_EQ(fs_.probe_at(here.folder, child_name("missing")).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(fs_.open_folder(at("missing")).error().kind, ErrorKind::NotFound);
}

TEST_F(FileSystemTest, OverwriteInPlaceThenCutToZero) {
    make_file("f", "hello world");
    const Result<FileIdentity> planned = fs_.probe(at("f"));
    ASSERT_TRUE(planned.ok());

    const HeldFolder here = held();
    Result<FileHandle> file = fs_.open_exclusive(here.folder, child_name("f"));
    ASSERT_TRUE(file.ok()) << file.error().display();
    const Result<OpenFileInfo> info = fs_.query(*file);
    ASSERT_TRUE(info.ok()) << info.error().display();
    EXPECT_TRUE(info->plain_file);
    EXPECT_EQ(info->size, 11u);
    EXPECT_EQ(info->links, 1u);
    EXPECT_EQ(info->item.volume_serial, planned->volume_serial);
    EXPECT_EQ(info->item.file_index, planned->file_index);
    EXPECT_EQ(info->item.birth_time, planned->birth_time);
    EXPECT_EQ(info->item.handle_digest, planned->handle_digest);

    ASSERT_TRUE(fs_.seek(*file, 0).ok());
    std::string data = "HELLO";
    while (!data.empty()) {
        const Result<std::size_t> n = fs_.write(*file, data.data(), data.size());
        ASSERT_TRUE(n.ok()) << n.error().display();
        ASSERT_GT(*n, 0u);
        data.erase(0, *n);
    }
    ASSERT_TRUE(fs_.flush(*file).ok());
    fs_.close(*file);
    EXPECT_EQ(content("f"), "HELLO world");

    file = fs_.open_exclusive(here.folder, child_name("f"));
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(fs_.truncate_to_zero(*file).ok());
    ASSERT_TRUE(fs_.flush(*file).ok());
    const Result<OpenFileInfo> cut = fs_.query(*file);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut->size, 0u);
    fs_.close(*file);
    EXPECT_EQ(content("f"), "");
}

TEST_F(FileSystemTest, ASecondOpenForOverwriteFailsWhileTheFirstIsOpen) {
    make_file("f", "x");
    const HeldFolder here = held();
    const Result<FileHandle> first = fs_.open_exclusive(here.folder, child_name("f"));
    ASSERT_TRUE(first.ok());
    const Result<FileHandle> second = fs_.open_exclusive(here.folder, child_name("f"));
    // EXPECT and not ASSERT, so that the test goes on and closes both handles even when the second
    // open wrongly succeeds.
    EXPECT_FALSE(second.ok());
    if (second.ok()) fs_.close(*second);
    fs_.close(*first);
    // The exclusion has to end with close(), not with the process.
    const Result<FileHandle> again = fs_.open_exclusive(here.folder, child_name("f"));
    EXPECT_TRUE(again.ok());
    if (again.ok()) fs_.close(*again);
}

// A folder is never opened for writing: the open fails, or the handle is one
// that query() reports as no plain file and that takes no byte.
TEST_F(FileSystemTest, OpenForOverwriteNeverGivesAWritableFolder) {
    stdfs::create_directory(root_ / "d");
    const HeldFolder here = held();
    const Result<FileHandle> file = fs_.open_exclusive(here.folder, child_name("d"));
    // A refused open already satisfies the rule, so there is nothing more to check.
    if (!file.ok()) return;
    const Result<OpenFileInfo> info = fs_.query(*file);
    if (info.ok()) {
        EXPECT_FALSE(info->plain_file);
    }
    const char byte = 'x';
    EXPECT_FALSE(fs_.write(*file, &byte, 1).ok());
    fs_.close(*file);
}

TEST_F(FileSystemTest, SpoolFilesRoundTrip) {
    ASSERT_TRUE(fs_.write_whole_file(at("1.lst"), "a\nb\n").ok());
    EXPECT_EQ(content("1.lst"), "a\nb\n");
    ASSERT_TRUE(fs_.write_whole_file(at("1.lst"), "x").ok());
    const Result<std::string> read = fs_.read_whole_file(at("1.lst"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "x");

    ASSERT_TRUE(fs_.create_exclusive(at("leader.lock")).ok());
    const Result<void> again = fs_.create_exclusive(at("leader.lock"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists);

    // A new file is only ever new: a name that is there keeps its content.
    ASSERT_TRUE(fs_.write_new_file(at("2.lst"), "first\n").ok());
    EXPECT_EQ(content("2.lst"), "first\n");
    const Result<void> taken = fs_.write_new_file(at("2.lst"), "second\n");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(content("2.lst"), "first\n");

    // Same scale as the system clock: 100 ns units since 1601.
    const Result<std::int64_t> written = fs_.modified_time(at("leader.lock"));
    ASSERT_TRUE(written.ok());
    constexpr std::int64_t HOUR = 36'000'000'000;
    EXPECT_LT(std::abs(*written - system_time_now()), HOUR);

    ASSERT_TRUE(fs_.delete_file(at("leader.lock")).ok());
    const Result<void> gone = fs_.delete_file(at("leader.lock"));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(fs_.read_whole_file(at("leader.lock")).error().kind, ErrorKind::NotFound);
}

TEST_F(FileSystemTest, MakePrivateFolderCreatesMissingParentsAndAcceptsItsOwnFolder) {
    const PathString nested = at("p/q/quelm-spool");
    ASSERT_TRUE(fs_.make_private_folder(nested).ok());
    const Result<FileIdentity> made = fs_.probe(nested);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->kind, EntryKind::Folder);
    // A second call on the existing folder must succeed, so callers need not check for it first.
    EXPECT_TRUE(fs_.make_private_folder(nested).ok());
}

TEST_F(FileSystemTest, CanonicalFolderIsTheSameForEveryWayOfNamingIt) {
    stdfs::create_directories(root_ / "d" / "e");
    const Result<PathString> direct = fs_.canonical_folder(at("d"));
    // "d/e" exists on disk, so the detour through it and back can be resolved and must give the
    // same text as the direct name.
    const Result<PathString> roundabout = fs_.canonical_folder(at("d/e/.."));
    ASSERT_TRUE(direct.ok()) << direct.error().display();
    ASSERT_TRUE(roundabout.ok()) << roundabout.error().display();
    EXPECT_EQ(*direct, *roundabout);
    EXPECT_TRUE(is_absolute(*direct));
    EXPECT_EQ(fs_.canonical_folder(at("missing")).error().kind, ErrorKind::NotFound);

    const Result<PathString> cwd = fs_.current_dir();
    ASSERT_TRUE(cwd.ok());
    EXPECT_FALSE(cwd->empty());
}

TEST_F(FileSystemTest, RandomBytesDiffer) {
    // Both buffers start as zeros, so a source that reports success without writing leaves them
    // equal and fails. Two real draws of 32 bytes agree with a chance of 1 in 2^256.
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE(fs_.random_bytes(a, sizeof a).ok());
    ASSERT_TRUE(fs_.random_bytes(b, sizeof b).ok());
    EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

TEST(OsErrorTest, DisplayIsTheSystemsTextWithItsCodeAndWhatTheProgramFindsIsAKindAlone) {
    const OsError system{5, ErrorKind::PermissionDenied, "Access is denied."};
    EXPECT_EQ(system.display(), "Access is denied. (os error 5)");
    const OsError found = OsError::found(ErrorKind::ShortWrite);
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(found.kind, ErrorKind::ShortWrite);
    EXPECT_TRUE(found.message.empty()) << "the words are made where it is shown";
}

}  // namespace
}  // namespace quelm::os

namespace quelm::os {
namespace {

// What Windows answers about a volume, turned into the note's kind; whatever
// is not answered (as under Wine) gives no note.
TEST(MediumFromFacts, WindowsAnswersMakeTheKind) {
    struct Case {
        const char* name;
        VolumeFacts facts;
        MediumKind kind;
        const char* file_system;
    };
    // A plain path value that is handed through; no such folder is needed.
    const PathString root = quelm::test::path_string(std::filesystem::path("vol"));
    const Case cases[] = {
        {"unknown", {}, MediumKind::InPlace, ""},
        {"ntfs_on_a_hard_disk", {"NTFS", false, true, false, root}, MediumKind::InPlace, ""},
        {"ntfs_on_an_ssd", {"NTFS", false, false, true, root}, MediumKind::SolidState, ""},
        {"ssd_told_by_trim_alone", {"NTFS", false, std::nullopt, true, root}, MediumKind::SolidState, ""},
        {"trim_off_and_no_seek_answer", {"NTFS", false, std::nullopt, false, root}, MediumKind::InPlace, ""},
        {"hard_disk_with_trim", {"NTFS", false, true, true, root}, MediumKind::InPlace, ""},
        {"refs", {"ReFS", false, true, false, root}, MediumKind::CopyOnWrite, "ReFS"},
        {"refs_on_an_ssd", {"ReFS", false, false, true, root}, MediumKind::CopyOnWrite, "ReFS"},
        {"compressed", {"NTFS", true, true, false, root}, MediumKind::Compressed, ""},
    };
    // The table also fixes which fact wins. ReFS gives CopyOnWrite whatever the two disk answers
    // are. For NTFS a true third value means InPlace even if the fourth is true, and the fourth
    // decides only when the third is not answered.
    for (const Case& c : cases) {
        const Medium medium = medium_from_facts(c.facts);
        EXPECT_EQ(medium.kind, c.kind) << c.name;
        // The file system is named only for CopyOnWrite; the other kinds leave it empty.
        EXPECT_EQ(medium.file_system, c.file_system) << c.name;
        // InPlace is the case without a note, so it carries no volume either, even when the facts
        // named one.
        EXPECT_EQ(medium.volume, medium.kind == MediumKind::InPlace ? PathString() : root) << c.name;
    }
}

}  // namespace
}  // namespace quelm::os
