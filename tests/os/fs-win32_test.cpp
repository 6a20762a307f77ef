// What the Windows file system adds to the contract: verbatim canonical
// paths, long paths, the read-only attribute, hard links, exclusive opens and
// the system's error texts. Runs under Wine; where Wine and Windows differ,
// the test says so and checks each for what it does.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>
#include <set>
#include <string>

#include "os/fs.h"
#include "os/process.h"
#include "support/child.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

// Gives each test a folder of its own below the system's temporary folder. Steps that change an
// entry take an opened folder and a name, supplied by in() or here(); probes and direct Win32
// calls take the full path from at(). Cleaning up goes through the file system under test, because
// the tests leave long paths and read-only files behind.
class Win32FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine hands out process ids again soon: the random part keeps folders apart.
        unsigned char nonce[4];
        ASSERT_TRUE(fs_.random_bytes(nonce, sizeof nonce).ok());
        // Four bytes make eight hex digits, and the ninth place holds the terminator.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", nonce[0], nonce[1], nonce[2], nonce[3]);
        root_ = stdfs::temp_directory_path() / ("quelm-win32-test-" + std::to_string(process_id()) + "-" + hex);
        stdfs::create_directories(root_);
    }
    // Runs after a failed assertion too, so a handle the test left open could still block the
    // removal here.
    void TearDown() override { remove_tree(root_.native()); }

    // Removes everything below `dir` and `dir` itself, at any path length and
    // whatever the attributes.
    void remove_tree(const PathString& dir) {
        // The names are gathered first and removed after the listing has ended, so the folder does
        // not change while it is being read.
        std::vector<PathString> names;
        fs_.list_folder(dir, [&](const PathString& name) {
            names.push_back(name);
            return true;
        });
        for (const PathString& name : names) {
            const PathString child = join(dir, name);
            const Result<FileIdentity> id = fs_.probe(child);
            // Only an item probed as a folder is entered. Everything else, links included, is
            // removed by name, so the walk does not descend into a link's target.
            if (id.ok() && id->kind == EntryKind::Folder) {
                remove_tree(child);
            } else if (id.ok()) {
                // The attribute goes first, since removing a read-only name fails under Wine. Both
                // steps are given the identity just probed, and failures are ignored because this
                // is only cleanup.
                fs_.clear_readonly(in(dir), name, *id).ignore();
                fs_.remove_name(in(dir), name, *id).ignore();
            }
        }
        // The folder comes last, as it has to be empty to be removed. It is removed as a name
        // within its parent, so `dir` must have both a parent and a final name.
        const Result<FileIdentity> self = fs_.probe(dir);
        if (self.ok()) fs_.remove_folder(in(*parent_path(dir)), *final_name(dir), *self).ignore();
    }

    // The folder of the destructive steps; Windows holds nothing open for it.
    Folder in(const PathString& dir) { return *fs_.open_folder(dir); }
    // A failed probe is recorded as a test failure and gives an empty identity, so the caller goes
    // on without reading a missing value.
    FileIdentity identity(const PathString& path) {
        const Result<FileIdentity> id = fs_.probe(path);
        EXPECT_TRUE(id.ok()) << to_utf8(path);
        return id.ok() ? *id : FileIdentity{};
    }
    Folder here() { return in(root_.native()); }

    // Turns forward slashes into backslashes. An empty `relative` gives the test folder with a
    // separator at its end.
    PathString at(const std::wstring& relative) const { return (root_ / relative).make_preferred().native(); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // and the file is free again before the test goes on.
    void make_file(const std::wstring& relative, const std::string& bytes) const {
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }
    DWORD attributes(const std::wstring& relative) const { return GetFileAttributesW(at(relative).c_str()); }
    // Any failure to read the attributes counts as not existing, not just a missing name.
    bool exists(const std::wstring& relative) const { return attributes(relative) != INVALID_FILE_ATTRIBUTES; }

    FileSystem& fs_ = real_fs();
    stdfs::path root_;
};

TEST_F(Win32FileSystemTest, CanonicalFolderIsVerbatimAndIgnoresSpelling) {
    stdfs::create_directories(root_ / L"Sub");
    const Result<PathString> plain = fs_.canonical_folder(at(L"Sub"));
    ASSERT_TRUE(plain.ok()) << plain.error().display();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the path begins with the verbatim prefix.
    EXPECT_EQ(plain->rfind(L"\\\\?\\", 0), 0u) << to_utf8(*plain);
    EXPECT_EQ(final_name(*plain), PathString(L"Sub"));

    // Forward slashes, other case, a trailing separator and a dot: the same folder.
    PathString odd = at(L"SUB");
    for (wchar_t& c : odd)
        if (c == L'\\') c = L'/';
    odd += L"/./";
    const Result<PathString> spelled = fs_.canonical_folder(odd);
    ASSERT_TRUE(spelled.ok()) << spelled.error().display();
    // Compared by key, not by text, so the two results need not agree in letter case.
    EXPECT_EQ(path_key(*spelled), path_key(*plain));

    // The verbatim form is accepted back as it is.
    const Result<PathString> again = fs_.canonical_folder(*plain);
    ASSERT_TRUE(again.ok()) << again.error().display();
    // Here the text itself must match: making a canonical path canonical again changes nothing.
    EXPECT_EQ(*again, *plain);
}

TEST_F(Win32FileSystemTest, PathsBeyondTheClassicLimitWork) {
    // Built from a plain (not verbatim) path; well over 260 characters in all.
    PathString deep = at(L"");
    // Collects the same six names, each with a separator: 6 times 61, or 366 characters, to
    // compare with the end of the canonical path.
    PathString tail;
    for (int i = 0; i < 6; ++i) {
        deep = join(deep, PathString(60, wchar_t(L'a' + i)));
        tail += L"\\" + PathString(60, wchar_t(L'a' + i));
    }
    ASSERT_GT(deep.size(), 400u);
    // None of the six nested folders exists yet, so one call has to create the whole chain.
    ASSERT_TRUE(fs_.make_private_folder(deep).ok());
    const PathString file = join(deep, L"f.txt");
    ASSERT_TRUE(fs_.write_whole_file(file, "hello").ok());

    const Result<FileIdentity> id = fs_.probe(file);
    ASSERT_TRUE(id.ok()) << id.error().display();
    EXPECT_EQ(id->kind, EntryKind::File);
    EXPECT_EQ(id->size, 5u);
    const Result<PathString> canonical = fs_.canonical_folder(deep);
    if (test::running_under_wine() && !canonical.ok()) {
        // Wine 8 answers GetFinalPathNameByHandleW for a path longer than
        // MAX_PATH with ERROR_MORE_DATA whatever the buffer; Windows has no limit.
        EXPECT_EQ(canonical.error().code, ERROR_MORE_DATA);
    } else {
        ASSERT_TRUE(canonical.ok()) << canonical.error().display();
        EXPECT_EQ(canonical->rfind(L"\\\\?\\", 0), 0u) << to_utf8(*canonical);
        // Keeps the unsigned subtraction in the next check from wrapping around.
        ASSERT_GT(canonical->size(), tail.size());
        EXPECT_EQ(canonical->substr(canonical->size() - tail.size()), tail);
    }

    std::set<PathString> names;
    // A name given twice makes insert answer false, which stops the listing; the set must then
    // hold the one file and no dot entries.
    EXPECT_FALSE(fs_.list_folder(deep, [&](const PathString& n) { return names.insert(n).second; }).has_value());
    EXPECT_EQ(names, std::set<PathString>{L"f.txt"});

    Result<FileHandle> h = fs_.open_exclusive(in(deep), L"f.txt");
    ASSERT_TRUE(h.ok()) << h.error().display();
    // The open keeps the old content and writing starts at the front, so two bytes turn hello into
    // HEllo.
    EXPECT_TRUE(fs_.write(*h, "HE", 2).ok());
    fs_.close(*h);
    const Result<std::string> read = fs_.read_whole_file(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "HEllo");

    const PathString renamed = join(deep, L"g.txt");
    // The identity was probed before the write, yet it still fits here and in the removal below:
    // neither new content nor a new name makes it another item.
    ASSERT_TRUE(fs_.rename_no_replace(in(deep), L"f.txt", L"g.txt", *id).ok());
    ASSERT_TRUE(fs_.modified_time(renamed).ok());
    ASSERT_TRUE(fs_.remove_name(in(deep), L"g.txt", *id).ok());
    const FileIdentity folder = identity(deep);
    // Works only now that the file inside is gone. The five folders above it are left to TearDown.
    ASSERT_TRUE(fs_.remove_folder(in(*parent_path(deep)), *final_name(deep), folder).ok());
    EXPECT_EQ(fs_.probe(deep).error().kind, ErrorKind::NotFound);
}

// A path taken from a handle is used only when it opens as that item:
// Wine's final path drops a trailing dot or blank (naming another folder or
// none). A Win32 parent is the folder the whole path reaches (nul, COM1 and
// "e " are folders there), and a deep one resolves like a short one.
TEST_F(Win32FileSystemTest, PathsFromHandlesNameTheItemOpened) {
    const Result<PathString> root = fs_.canonical_folder(root_.native());
    ASSERT_TRUE(root.ok()) << root.error().display();
    const PathString base = *root;
    // Grows to at least 460 characters, so the path stays far beyond MAX_PATH even without its
    // four-character prefix.
    PathString deep = join(base, L"deep");
    while (deep.size() < 460) deep = join(deep, PathString(60, L'q'));
    // Parents come before their children, since CreateDirectoryW makes one level at a time. The
    // names d and e exist beside their twins with a dot or a blank, so a path that lost its last
    // character would name a real but different folder. The verbatim base keeps Windows from
    // trimming such names or taking nul and COM1 for devices.
    for (const wchar_t* name : {L"d.", L"d", L"d.\\x", L"d\\x", L"e ", L"e", L"nul", L"COM1"})
        ASSERT_TRUE(CreateDirectoryW(join(base, name).c_str(), nullptr)) << to_utf8(name);
    ASSERT_TRUE(fs_.make_private_folder(deep).ok());

    struct Row {
        PathString given;
        std::optional<PathString> canonical;  // nullopt: refused as another item's path
        // For a verbatim path, nullopt means that final_path must refuse with Changed; for the
        // other rows it is not looked at.
        std::optional<PathString> final;
    };
    // The same folder without the verbatim prefix, so names joined to it go through the ordinary
    // Win32 path rules unless the file system prevents it.
    const PathString win32 = at(L"");
    const std::vector<Row> rows = {
        {join(base, L"d."), join(base, L"d."), std::nullopt},
        {join(base, L"d.\\x"), join(base, L"d.\\x"), std::nullopt},
        {join(base, L"d"), join(base, L"d"), join(base, L"d")},
        {join(base, L"e "), join(base, L"e "), std::nullopt},
        {join(win32, L"e "), join(base, L"e "), std::nullopt},
        {join(win32, L"nul"), join(base, L"nul"), std::nullopt},
        {join(win32, L"COM1"), join(base, L"COM1"), std::nullopt},
        {deep, deep, deep},
        {deep.substr(4), deep, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::string label = to_utf8(row.given);
        const Result<PathString> canonical = fs_.canonical_folder(row.given);
        ASSERT_TRUE(canonical.ok()) << label << ": " << canonical.error().display();
        // Each row sets a canonical path, so it is read without a check; a row with nullopt there
        // would need a branch like the one for final paths.
        EXPECT_EQ(to_utf8(*canonical), to_utf8(*row.canonical)) << label;
        if (row.given.rfind(L"\\\\?\\", 0) != 0) continue;  // planning asks only for verbatim final paths
        const Result<PathString> final = fs_.final_path(row.given);
        if (row.final) {
            ASSERT_TRUE(final.ok()) << label << ": " << final.error().display();
            EXPECT_EQ(to_utf8(*final), to_utf8(*row.final)) << label;
        } else {
            ASSERT_FALSE(final.ok()) << label << " gave " << to_utf8(*final);
            EXPECT_EQ(final.error().kind, ErrorKind::Changed) << label;
        }
    }
}

TEST_F(Win32FileSystemTest, ClearReadonlyClearsTheAttributeOnce) {
    make_file(L"r", "x");
    // The hidden attribute is set as well, to show that clearing takes away read-only and nothing
    // else.
    ASSERT_TRUE(SetFileAttributesW(at(L"r").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    const Result<FileHandle> refused = fs_.open_exclusive(here(), L"r");
    if (refused.ok()) {
        // Wine keeps the attribute as missing write bits of the Unix file,
        // which root (these tests run as root) is not held to; Windows refuses.
        EXPECT_TRUE(test::running_under_wine());
        fs_.close(*refused);
    } else {
        EXPECT_EQ(refused.error().code, ERROR_ACCESS_DENIED);
        EXPECT_EQ(refused.error().kind, ErrorKind::PermissionDenied);
    }

    // Probed once and used for both calls: clearing the attribute leaves the file the same item.
    const FileIdentity r = identity(at(L"r"));
    const Result<bool> first = fs_.clear_readonly(here(), L"r", r);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_TRUE(*first);
    // The mask leaves out other bits, such as the archive bit, which the system may set by itself.
    EXPECT_EQ(attributes(L"r") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_HIDDEN));
    const Result<bool> second = fs_.clear_readonly(here(), L"r", r);
    ASSERT_TRUE(second.ok());
    // The answer tells whether anything was changed, so a second call succeeds with false.
    EXPECT_FALSE(*second);

    const Result<FileHandle> opened = fs_.open_exclusive(here(), L"r");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    fs_.close(*opened);

    // With no item under the name there is nothing to compare with `r`, so the error is NotFound
    // and not Changed.
    EXPECT_EQ(fs_.clear_readonly(here(), L"missing", r).error().kind, ErrorKind::NotFound);
    // Another file under the name: its attributes stay as they are.
    make_file(L"other", "y");
    ASSERT_TRUE(SetFileAttributesW(at(L"other").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(fs_.clear_readonly(here(), L"other", r).error().kind, ErrorKind::Changed);
    EXPECT_TRUE(attributes(L"other") & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(at(L"other").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// Windows deletes a read-only name through the extended disposition (class
// 21); Wine 8 answers that class with error 87, so there the name stays and
// the access-denied error of DeleteFileW comes back.
TEST_F(Win32FileSystemTest, RemoveNameOfAReadOnlyFile) {
    make_file(L"r", "x");
    ASSERT_TRUE(SetFileAttributesW(at(L"r").c_str(), FILE_ATTRIBUTE_READONLY));
    const Result<void> removed = fs_.remove_name(here(), L"r", identity(at(L"r")));
    if (test::running_under_wine()) {
        ASSERT_FALSE(removed.ok());
        EXPECT_EQ(removed.error().code, ERROR_ACCESS_DENIED);
        EXPECT_EQ(removed.error().kind, ErrorKind::PermissionDenied);
        EXPECT_TRUE(exists(L"r"));
    } else {
        EXPECT_TRUE(removed.ok()) << removed.error().display();
        EXPECT_FALSE(exists(L"r"));
    }
}

TEST_F(Win32FileSystemTest, RemoveNameTakesAFolderName) {
    stdfs::create_directories(root_ / L"d");
    const FileIdentity d = identity(at(L"d"));
    // Although the item is a folder, remove_name takes it; the folder is empty here.
    ASSERT_TRUE(fs_.remove_name(here(), L"d", d).ok());
    EXPECT_FALSE(exists(L"d"));
    EXPECT_EQ(fs_.remove_name(here(), L"d", d).error().kind, ErrorKind::NotFound);
}

// Renames and removals act through a handle on the item, checked to be the
// expected one: another item under the name is left alone.
TEST_F(Win32FileSystemTest, RenameAndRemoveReachOnlyTheExpectedItem) {
    make_file(L"a", "planned");
    const FileIdentity planned = identity(at(L"a"));
    // The planned file lives on under another name, so its file index stays in use and the new
    // file called a cannot be given the same one.
    ASSERT_TRUE(fs_.rename_no_replace(here(), L"a", L"kept", planned).ok());
    make_file(L"a", "another");
    stdfs::create_directories(root_ / L"d");
    // One name is a file and the other a folder, and all three steps are tried on both. The answer
    // must be Changed even where the step does not suit the kind, as with remove_folder on a file.
    for (const wchar_t* name : {L"a", L"d"}) {
        SCOPED_TRACE(to_utf8(name));
        EXPECT_EQ(fs_.rename_no_replace(here(), name, L"x", planned).error().kind, ErrorKind::Changed);
        EXPECT_EQ(fs_.remove_name(here(), name, planned).error().kind, ErrorKind::Changed);
        EXPECT_EQ(fs_.remove_folder(here(), name, planned).error().kind, ErrorKind::Changed);
        EXPECT_TRUE(exists(name));
    }
    // A rename that went ahead in spite of its error would have left this name behind.
    EXPECT_FALSE(exists(L"x"));
    ASSERT_TRUE(fs_.remove_name(here(), L"kept", planned).ok());
    EXPECT_FALSE(exists(L"kept"));
}

TEST_F(Win32FileSystemTest, HardLinksShareOneIdentity) {
    make_file(L"a", "12345");
    // The new name comes first and the existing file second.
    ASSERT_TRUE(CreateHardLinkW(at(L"b").c_str(), at(L"a").c_str(), nullptr));
    const Result<FileIdentity> a = fs_.probe(at(L"a"));
    const Result<FileIdentity> b = fs_.probe(at(L"b"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->link_count, 2u);
    EXPECT_TRUE(a->same_item(*b));

    Result<FileHandle> h = fs_.open_exclusive(here(), L"b");
    ASSERT_TRUE(h.ok());
    const Result<OpenFileInfo> info = fs_.query(*h);
    // Closed before the assertions, so a failing one cannot leave the handle open and block the
    // cleanup.
    fs_.close(*h);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->links, 2u);
    EXPECT_EQ(info->item.file_index, a->file_index);
    EXPECT_EQ(info->item.volume_serial, a->volume_serial);

    ASSERT_TRUE(fs_.remove_name(here(), L"b", *b).ok());
    // Removing one name takes the count from 2 to 1 and leaves the file in place under the other.
    EXPECT_EQ(fs_.probe(at(L"a"))->link_count, 1u);
}

TEST_F(Win32FileSystemTest, AnOpenForOverwriteLocksOutEveryOtherOpen) {
    make_file(L"f", "x");
    const Result<FileHandle> first = fs_.open_exclusive(here(), L"f");
    ASSERT_TRUE(first.ok());
    // Both further attempts are made while the first handle is open, and their results are checked
    // only after it is closed. A failed assertion leaves the test at once and would otherwise keep
    // the file locked during cleanup.
    const Result<FileHandle> second = fs_.open_exclusive(here(), L"f");
    const Result<std::string> read = fs_.read_whole_file(at(L"f"));
    fs_.close(*first);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, ERROR_SHARING_VIOLATION);
    // A sharing violation has no kind of its own, so callers have to tell it by its code.
    EXPECT_EQ(second.error().kind, ErrorKind::Other);
    EXPECT_EQ(second.error().display(), second.error().message + " (os error 32)");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ERROR_SHARING_VIOLATION);
}

TEST_F(Win32FileSystemTest, MakePrivateFolderRefusesAFileInTheWay) {
    make_file(L"spool", "");
    const Result<void> made = fs_.make_private_folder(at(L"spool"));
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().kind, ErrorKind::AlreadyExists);
    // A file where a parent folder should be must fail too, but the kind of error is left open.
    EXPECT_FALSE(fs_.make_private_folder(at(L"spool\\inner")).ok());
}

TEST_F(Win32FileSystemTest, TempFolderIsAnExistingFolder) {
    const Result<PathString> temp = fs_.temp_folder();
    ASSERT_TRUE(temp.ok()) << temp.error().display();
    ASSERT_FALSE(temp->empty());
    EXPECT_TRUE(is_absolute(*temp)) << to_utf8(*temp);
    const Result<FileIdentity> id = fs_.probe(*temp);
    ASSERT_TRUE(id.ok()) << id.error().display();
    EXPECT_EQ(id->kind, EntryKind::Folder);
}

TEST_F(Win32FileSystemTest, RandomBytesFillLargeBuffers) {
    // Each buffer holds 1,048,576 bytes, so equal contents by chance are out of the question.
    std::string a(1 << 20, '\0'), b(1 << 20, '\0');
    ASSERT_TRUE(fs_.random_bytes(a.data(), a.size()).ok());
    ASSERT_TRUE(fs_.random_bytes(b.data(), b.size()).ok());
    EXPECT_NE(a, b);
    // Not all left at zero: the last kilobyte is filled as well as the first.
    EXPECT_NE(a.substr(a.size() - 1024), std::string(1024, '\0'));
}

TEST(Win32ErrorTest, KindsAndTexts) {
    // Several system codes share one kind: five of them mean NotFound. Codes without a kind of
    // their own come out as Other and keep their number.
    const struct {
        int code;
        ErrorKind kind;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},      {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
        {ERROR_INVALID_DRIVE, ErrorKind::NotFound},       {ERROR_BAD_NETPATH, ErrorKind::NotFound},
        {ERROR_BAD_NET_NAME, ErrorKind::NotFound},        {ERROR_ACCESS_DENIED, ErrorKind::PermissionDenied},
        {ERROR_DIR_NOT_EMPTY, ErrorKind::DirNotEmpty},    {ERROR_FILE_EXISTS, ErrorKind::AlreadyExists},
        {ERROR_ALREADY_EXISTS, ErrorKind::AlreadyExists}, {ERROR_NO_MORE_FILES, ErrorKind::Other},
        {ERROR_SHARING_VIOLATION, ErrorKind::Other},      {ERROR_DISK_FULL, ErrorKind::Other},
        {ERROR_INVALID_PARAMETER, ErrorKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const OsError e = OsError::from_code(c.code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.kind, c.kind);
        // Has to stop the test here, since back() on an empty text is undefined.
        ASSERT_FALSE(e.message.empty());
        // System messages usually end in a line break, which would split the text from the number
        // that display() puts after it.
        EXPECT_NE(e.message.back(), '\n');
        EXPECT_NE(e.message.back(), '\r');
        EXPECT_NE(e.message.back(), ' ');
        EXPECT_EQ(e.display(), e.message + " (os error " + std::to_string(c.code) + ")");
    }
}

TEST(Win32ErrorTest, MessageIsTheSystemsOwnText) {
    wchar_t buffer[512] = {};
    // Language 0 leaves the choice to the system, so the test does not depend on English texts.
    // Placeholders stay as they are because no arguments are passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   ERROR_SHARING_VIOLATION, 0, buffer, 512, nullptr);
    ASSERT_GT(n, 0u);
    // The returned count leaves out the terminator, so exactly the text is copied before its
    // trailing white space is cut.
    std::wstring expected(buffer, n);
    while (!expected.empty() && iswspace(expected.back())) expected.pop_back();
    EXPECT_EQ(OsError::from_code(ERROR_SHARING_VIOLATION).message, to_utf8(expected));
}

TEST(Win32ErrorTest, LastReadsTheThreadsLastError) {
    // Nothing may come between this and last(), as other system calls can overwrite the thread's
    // error value.
    SetLastError(ERROR_DIR_NOT_EMPTY);
    const OsError e = OsError::last();
    EXPECT_EQ(e.code, ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(e.kind, ErrorKind::DirNotEmpty);
}

TEST(Win32ErrorTest, CodeWithoutAMessageStillHasAText) {
    // The number is written in hexadecimal here and shown in decimal: 0x2345678 is 36984440.
    // Without a system message, the text still must not be empty.
    const OsError e = OsError::from_code(0x2345678);
    EXPECT_EQ(e.kind, ErrorKind::Other);
    EXPECT_FALSE(e.message.empty());
    EXPECT_EQ(e.display(), e.message + " (os error 36984440)");
}

}  // namespace
}  // namespace quelm::os
