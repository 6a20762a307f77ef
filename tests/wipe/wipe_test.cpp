// wipe_file and remove_entry on the real file system, observed and faulted through the seam.
#include "wipe/wipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using test::path_string;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool is_random_name(const PathString& path, std::size_t length) {
    auto name = os::final_name(path);
    if (!name || name->size() != length) return false;
    for (os::PathChar c : *name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

struct ChunkCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> chunks;
    bool pipeline;
};

// A row reads as its name in the test list and in failures.
void PrintTo(const ChunkCase& row, std::ostream* out) { *out << row.name; }

class WipeChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(WipeChunks, WritesTheKeystreamInChunksThenRenamesAndRemoves) {
    const ChunkCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir / "f.bin";
    test::write_file(file, std::string(c.size, 'x'));
    const PlanEntry entry = test::entry_for(file);

    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    KeystreamPipeline pipeline;
    if (c.pipeline) wiping.source.attach(&pipeline);
    const EntryResult result = wiping.wipe(entry);

    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> written;
    for (const auto& w : seam.writes) {
        sizes.push_back(w.bytes.size());
        written.insert(written.end(), w.bytes.begin(), w.bytes.end());
    }
    EXPECT_EQ(sizes, c.chunks);
    EXPECT_EQ(wiping.chunks, std::vector<std::uint64_t>(c.chunks.begin(), c.chunks.end()));
    EXPECT_TRUE(written == test::test_keystream(c.size)) << "the bytes written are not the keystream";

    // Every chunk but the last is handed to the disk right after it was
    // written; the cache lets go only of chunks written long before.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> handed, expected_handed;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i + 1 < c.chunks.size(); at += c.chunks[i++]) expected_handed.push_back({at, c.chunks[i]});
    for (const auto& h : seam.hints) {
        if (!h.drop) {
            handed.push_back({h.offset, h.size});
            EXPECT_EQ(h.offset + h.size, h.written_before) << "handed over a chunk other than the one just written";
        } else {
            EXPECT_GE(h.written_before, h.offset + h.size + 8 * CHUNK_SIZE) << "dropped a chunk written only just now";
        }
    }
    EXPECT_EQ(handed, expected_handed);

    // Three names of 8 characters, drawn from the words right after the file's bytes.
    RandomSource replay = RandomSource::with_key(test::TEST_KEY);
    for (std::size_t left = c.size; left > 0;) {
        const std::size_t n = std::min(left, CHUNK_SIZE);
        (void)replay.fill(n);
        left -= n;
    }
    ASSERT_EQ(seam.renamed_to.size(), 3u);
    for (const PathString& to : seam.renamed_to) {
        EXPECT_TRUE(is_random_name(to, 8));
        EXPECT_EQ(*os::final_name(to), random_name(replay, 8));
        EXPECT_EQ(*os::parent_path(to), test::path_string(dir.path()));
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WipeChunks,
    ::testing::Values(ChunkCase{"empty", 0, {}, false}, ChunkCase{"one_chunk", 1048576, {1048576}, false},
                      ChunkCase{"two_chunks", 1048577, {1048576, 1}, false},
                      ChunkCase{"three_chunks_made_ahead", 2 * 1048576 + 7, {1048576, 1048576, 7}, true},
                      ChunkCase{"odd_size", 5, {5}, true},
                      ChunkCase{
                          "eleven_chunks",
                          10 * 1048576 + 1,
                          {1048576, 1048576, 1048576, 1048576, 1048576, 1048576, 1048576, 1048576, 1048576, 1048576, 1},
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WipeFile, ReadOnlyFileIsMadeWritableAndWiped) {
    test::TempDir dir;
    const fs::path file = dir / "ro.txt";
    test::write_file(file, "secret");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const PlanEntry entry = test::entry_for(file);

    // As root the system would let us write anyway: refuse the first open as it would for a user.
    test::SeamFs seam;
    int opens = 0;
    seam.on_open = [&](const PathString&) -> std::optional<os::OsError> {
        if (opens++ == 0) return os::OsError{13, os::ErrorKind::PermissionDenied, "Permission denied"};
        return std::nullopt;
    };
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    EXPECT_EQ(opens, 2);
    ASSERT_EQ(seam.writes.size(), 1u);
    EXPECT_EQ(seam.writes[0].bytes.size(), 6u);
    EXPECT_FALSE(fs::exists(file));
}

TEST(WipeFile, WriteThatAcceptsNoByteFailsAndKeepsTheFile) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "secret");
    const PlanEntry entry = test::entry_for(file);

    test::SeamFs seam;
    seam.accept_no_byte = true;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ReasonKind::OverwriteFailed);
    ASSERT_TRUE(result.error().error);
    EXPECT_EQ(result.error().error->kind, os::ErrorKind::ShortWrite);
    EXPECT_EQ(test::read_file(file), "secret");
}

// Another program opening the file during the overwrite is held back by the
// system for its break time. A rest that can be written and flushed well
// inside that time is: the entry is destroyed and says that it was opened;
// the file is held (the opener kept out) until its name is gone. A rest that
// cannot, fails the entry at once and keeps the name; what was done stays
// done. A break seen only once the content is on the disk costs nothing.
struct LeaseBreakCase {
    const char* name;
    int broken_from_check;   // the index of the first check that sees the break (-1: none)
    std::uint64_t break_ms;  // the system's break time
    int slow_write;          // the write with this index takes 300 ms (-1: none)
    bool destroyed;          // else Failed with OpenedDuringOverwrite
    std::size_t chunks_written;
};

// A row reads as its name in the test list and in failures.
void PrintTo(const LeaseBreakCase& row, std::ostream* out) { *out << row.name; }

class WipeLeaseBreak : public ::testing::TestWithParam<LeaseBreakCase> {};

constexpr std::uint64_t AN_HOUR_MS = 3'600'000;

TEST_P(WipeLeaseBreak, IsOutrunWhenTheRestFitsInTheBreakTime) {
    const LeaseBreakCase& c = GetParam();
    if (c.broken_from_check == 4 && !os::HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED)
        GTEST_SKIP() << "Windows closes the file before its name goes; there is no lease to ask";
    test::TempDir dir;
    const fs::path file = dir / "a.bin";
    const std::uint64_t size = 2 * CHUNK_SIZE + 1;
    test::write_file(file, std::string(size, 'o'));
    const PlanEntry entry = test::entry_for(file);

    test::SeamFs seam;
    seam.lease_broken_from = c.broken_from_check;
    seam.break_ms = c.break_ms;
    seam.on_write = [&](std::size_t index) -> std::optional<os::OsError> {
        if (int(index) == c.slow_write) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::nullopt;
    };
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(seam.writes.size(), c.chunks_written) << c.name;
    if (c.destroyed) {
        EXPECT_EQ(test::removal_of(result),
                  c.broken_from_check >= 0 ? Removal::OpenedMeanwhile : Removal::Removed)
            << c.name << ": " << test::failure_text(result);
        EXPECT_FALSE(fs::exists(file)) << c.name;
        EXPECT_EQ(seam.bytes_written(), size) << c.name;
        if (os::HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED) {
            ASSERT_EQ(seam.removals_at_close.size(), 1u) << c.name;
            EXPECT_EQ(seam.removals_at_close[0], 1) << c.name << ": let go of the file before its name was gone";
        }
        return;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, ReasonKind::OpenedDuringOverwrite) << c.name;
    EXPECT_TRUE(seam.renamed_to.empty()) << c.name;
    ASSERT_TRUE(fs::exists(file)) << c.name;
    const std::string left = test::read_file(file);
    ASSERT_EQ(left.size(), size) << c.name;
    EXPECT_NE(left.substr(0, CHUNK_SIZE), std::string(CHUNK_SIZE, 'o')) << c.name << ": first chunk not written";
    EXPECT_EQ(left.back(), 'o') << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, WipeLeaseBreak,
    ::testing::Values(LeaseBreakCase{"unbroken", -1, 0, -1, true, 3},
                      LeaseBreakCase{"after_the_first_chunk_with_time_to_spare", 0, AN_HOUR_MS, -1, true, 3},
                      LeaseBreakCase{"after_the_second_chunk_with_time_to_spare", 1, AN_HOUR_MS, -1, true, 3},
                      LeaseBreakCase{"after_the_first_chunk_without_time", 0, 0, -1, false, 1},
                      LeaseBreakCase{"after_the_first_chunk_with_too_little_time", 0, 2, -1, false, 1},
                      // The rest looked like it fitted; the disk then slowed down past the deadline.
                      LeaseBreakCase{"deadline_passed_while_writing", 0, 400, 1, false, 2},
                      LeaseBreakCase{"before_the_cut", 3, 0, -1, true, 3},
                      LeaseBreakCase{"before_the_name_goes", 4, 0, -1, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WipeFile, UnbrokenLeaseIsAskedAtEveryCheck) {
    test::TempDir dir;
    const fs::path file = dir / "a.bin";
    test::write_file(file, std::string(CHUNK_SIZE + 1, 'o'));
    const PlanEntry entry = test::entry_for(file);
    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    // Two chunks, the cut, and (where the file is held until its name goes) the removal.
    EXPECT_EQ(seam.lease_queries, os::HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED ? 4 : 3);
    EXPECT_FALSE(fs::exists(file));
}

TEST(WipeRace, FileReplacedByAnotherOfTheSameName) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "original");
    const PlanEntry entry = test::entry_for(file);
    // A new object under a new number: made before the old one goes.
    test::write_file(dir / "tmp", "replacement");
    fs::rename(dir / "tmp", file);

    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ReasonKind::Changed);
    EXPECT_TRUE(seam.writes.empty());
    EXPECT_EQ(test::read_file(file), "replacement");
}

// The name still the confirmed file when it is probed, another file put in
// its place just before the open: only the check on the opened handle can
// tell, and the other file must come through whole.
TEST(WipeRace, FileSwappedInBetweenTheProbeAndTheOpenIsNotTouched) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "original");
    const PlanEntry entry = test::entry_for(file);
    test::write_file(dir / "other", "the other file");

    test::SeamFs seam;
    int opens = 0;
    seam.on_open = [&](const PathString&) -> std::optional<os::OsError> {
        if (opens++ == 0) fs::rename(dir / "other", file);
        return std::nullopt;
    };
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(opens, 1) << "the swap happened before the open";
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ReasonKind::Changed);
    EXPECT_EQ(describe(result.error(), Lang::English), "changed since confirmation \u2013 not touched");
    EXPECT_TRUE(seam.writes.empty());
    EXPECT_EQ(test::read_file(file), "the other file");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST(WipeRace, SecondHardLinkRemovesTheNameOnly) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "shared data");
    const PlanEntry entry = test::entry_for(file);
    fs::create_hard_link(file, dir / "other-name");

    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::NameRemovedOnly) << test::failure_text(result);
    EXPECT_TRUE(seam.writes.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::read_file(dir / "other-name"), "shared data");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"other-name"});
}

// The count of names is the one of now: a second name that went after
// planning leaves the data to this name alone, so it is overwritten.
TEST(WipeRace, SecondHardLinkGoneSincePlanningOverwrites) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "shared data");
    fs::create_hard_link(file, dir / "other-name");
    const PlanEntry entry = test::entry_for(file);
    ASSERT_EQ(entry.identity.link_count, 2u);
    fs::remove(dir / "other-name");

    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    ASSERT_EQ(seam.writes.size(), 1u);
    EXPECT_EQ(seam.writes[0].bytes.size(), 11u);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// What is appended while the file is overwritten is content the name held
// too: it is overwritten with the keystream running on, until the size
// stands; a file that keeps growing, or is not empty once cut, is not
// reported deleted.
TEST(WipeFile, DataAppendedDuringTheOverwriteIsOverwrittenToo) {
    const struct {
        const char* name;
        std::set<int> appends_before;  // queries (0: the one at the open) before which 300 bytes arrive
        std::optional<Removal> result;  // nullopt: the entry fails
        std::size_t written;
    } cases[] = {
        {"grew twice", {1, 2}, Removal::Removed, 1600},
        {"keeps growing", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, std::nullopt, 1000 + 15 * 300},
        {"not empty once cut", {2}, std::nullopt, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "log.txt";
        test::write_file(file, std::string(1000, 'r'));
        const PlanEntry entry = test::entry_for(file);

        test::SeamFs seam;
        seam.before_query = [&](os::FileHandle h, int index) {
            if (c.appends_before.count(index)) seam.append(h, 300);
        };
        test::SeamWipe wiping(seam);
        const EntryResult result = wiping.wipe(entry);
        EXPECT_EQ(test::removal_of(result), c.result) << test::failure_text(result);
        std::vector<std::uint8_t> written;
        for (const auto& w : seam.writes) written.insert(written.end(), w.bytes.begin(), w.bytes.end());
        EXPECT_TRUE(written == test::test_keystream(written.size())) << "not one keystream run";
        EXPECT_EQ(written.size(), c.written);
        if (c.result == Removal::Removed) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, ReasonKind::Grew);
            EXPECT_TRUE(fs::exists(file)) << "a file that was not fully overwritten lost its name";
        }
    }
}

// Named streams (Windows) go before the file's own content, each with the
// same steps; the keystream runs on from one to the next. The file system is
// faked: one stream, served by a stand-in file beside the real one.
class StreamsFs : public test::SeamFs {
public:
    PathString stand_in;  // the file that plays the stream
    bool stream_fails = false;
    os::FileHandle stream_handle = os::NO_FILE;
    FileIdentity file_identity;

    Result<std::vector<PathString>> named_streams(const os::Folder&, const PathString&) override {
        return std::vector<PathString>{os::from_utf8(":Zone.Identifier:$DATA")};
    }
    Result<os::FileHandle> open_exclusive(const os::Folder& f, const PathString& n) override {
        if (n.find(os::PathChar(':')) == PathString::npos) return SeamFs::open_exclusive(f, n);
        if (stream_fails) return os::OsError::from_code(5);
        auto opened = real_.open_exclusive(f, *os::final_name(stand_in));
        if (opened) stream_handle = *opened;
        return opened;
    }
    Result<os::OpenFileInfo> query(os::FileHandle h) override {
        auto r = SeamFs::query(h);
        // A stream's handle reports the file it belongs to.
        if (r && h == stream_handle) {
            r->item = file_identity.key();
        }
        return r;
    }
};

TEST(WipeFile, NamedStreamsAreOverwrittenBeforeTheFile) {
    for (const bool stream_fails : {false, true}) {
        SCOPED_TRACE(stream_fails ? "stream cannot be opened" : "stream overwritten");
        test::TempDir dir;
        const fs::path file = dir / "download.zip";
        const fs::path stream = dir / "stand-in";
        test::write_file(file, "file content");
        test::write_file(stream, "[ZoneTransfer] HostUrl=https://example.org/");
        const PlanEntry entry = test::entry_for(file);

        StreamsFs seam;
        seam.stand_in = test::path_string(stream);
        seam.stream_fails = stream_fails;
        seam.file_identity = entry.identity;
        test::SeamWipe wiping(seam);
        const EntryResult result = wiping.wipe(entry);
        if (stream_fails) {
            EXPECT_FALSE(result.ok());
            EXPECT_TRUE(seam.writes.empty());
            EXPECT_EQ(test::read_file(file), "file content");
            continue;
        }
        EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
        ASSERT_EQ(seam.writes.size(), 2u);
        EXPECT_EQ(seam.writes[0].file, seam.stream_handle);
        EXPECT_EQ(seam.writes[0].bytes.size(), 43u);
        EXPECT_EQ(seam.writes[1].bytes.size(), 12u);
        // Each fill uses whole words: the file's bytes start at the word after the stream's last.
        RandomSource replay = RandomSource::with_key(test::TEST_KEY);
        const std::uint8_t* first = replay.fill(43);
        EXPECT_TRUE(std::equal(first, first + 43, seam.writes[0].bytes.begin()));
        const std::uint8_t* second = replay.fill(12);
        EXPECT_TRUE(std::equal(second, second + 12, seam.writes[1].bytes.begin()));
        EXPECT_EQ(test::read_file(stream), "");  // cut to nothing like the file
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST(RemoveEntry, TakenRandomNameEndsRenamingAndTheObjectStillGoes) {
    test::TempDir dir;
    const fs::path file = dir / "a.txt";
    test::write_file(file, "");
    const PlanEntry entry = test::entry_for(file);
    // An empty file draws no bytes: its first random name is the first 8 words.
    RandomSource predict = RandomSource::with_key(test::TEST_KEY);
    const PathString taken = random_name(predict, 8);
    const fs::path taken_path = dir.path() / taken;
    test::write_file(taken_path, "keep me");

    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    EXPECT_TRUE(seam.renamed_to.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::read_file(taken_path), "keep me");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{taken_path.filename().string()});
}

TEST(RemoveEntry, FolderThatStillHoldsSomethingIsKept) {
    test::TempDir dir;
    const fs::path folder = dir / "d";
    fs::create_directory(folder);
    test::write_file(folder / "left", "x");
    const PlanEntry entry = test::entry_for(folder);
    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    EXPECT_EQ(test::failed_with(wiping.remove(entry, /*as_folder=*/true)), ReasonKind::NotEmpty);
    EXPECT_TRUE(seam.renamed_to.empty());
    EXPECT_TRUE(fs::exists(folder / "left"));
}

TEST(RemoveEntry, EmptyFolderIsRenamedAndRemoved) {
    test::TempDir dir;
    const fs::path folder = dir / "a-folder-name";
    fs::create_directory(folder);
    const PlanEntry entry = test::entry_for(folder);
    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    EXPECT_EQ(test::failed_with(wiping.remove(entry, /*as_folder=*/true)), std::nullopt);
    ASSERT_EQ(seam.renamed_to.size(), 3u);
    for (const auto& to : seam.renamed_to) EXPECT_TRUE(is_random_name(to, 13));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(RemoveEntry, PathWithoutParent) {
    PlanEntry entry;
    entry.path = os::from_utf8(std::string(1, char(os::SEPARATOR)));
    entry.identity.kind = EntryKind::Folder;
    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    EXPECT_EQ(test::failed_with(wiping.remove(entry, /*as_folder=*/true)), ReasonKind::NoEntryFolder);
}

// A failed step's error becomes the kind the user is told: another item is
// "changed" (the system's words say nothing more), a file held by another
// process says so with the system's error, anything else is the error itself.
// Every error kind has its row, so a new one cannot go untold.
TEST(ReasonFor, EachErrorKindGivesItsReason) {
    struct Row {
        ReasonKind kind;
        bool carries_error;
    };
    const std::map<os::ErrorKind, Row> rows = {
        {os::ErrorKind::NotFound, {ReasonKind::IoError, true}},
        {os::ErrorKind::PermissionDenied, {ReasonKind::IoError, true}},
        {os::ErrorKind::DirNotEmpty, {ReasonKind::IoError, true}},
        {os::ErrorKind::AlreadyExists, {ReasonKind::IoError, true}},
        {os::ErrorKind::Interrupted, {ReasonKind::IoError, true}},
        {os::ErrorKind::Changed, {ReasonKind::Changed, false}},
        {os::ErrorKind::InUse, {ReasonKind::InUse, true}},
        {os::ErrorKind::Unexpected, {ReasonKind::IoError, true}},
        {os::ErrorKind::ShortWrite, {ReasonKind::IoError, true}},
        {os::ErrorKind::UnsafeFolder, {ReasonKind::IoError, true}},
        {os::ErrorKind::Other, {ReasonKind::IoError, true}},
    };
    ASSERT_EQ(rows.size(), std::size_t(os::ErrorKind::Count)) << "an error kind without its row";
    for (const auto& [error_kind, row] : rows) {
        const os::OsError error{11, error_kind, "system text"};
        const Reason reason = reason_for(error);
        SCOPED_TRACE(describe(reason));
        EXPECT_EQ(reason.kind, row.kind);
        ASSERT_EQ(reason.error.has_value(), row.carries_error);
        if (row.carries_error) {
            EXPECT_EQ(reason.error->code, 11);
            EXPECT_EQ(reason.error->kind, error_kind);
        }
        EXPECT_TRUE(reason.args.empty() && reason.left_as.empty());
    }
}

TEST(CheckIdentity, MissingObjectGivesTheNotFoundError) {
    test::TempDir dir;
    const fs::path file = dir / "gone";
    test::write_file(file, "x");
    const PlanEntry entry = test::entry_for(file);
    fs::remove(file);
    const Step checked = check_identity(os::real_fs(), entry.path, entry);
    ASSERT_EQ(test::failed_with(checked), ReasonKind::IoError);
    ASSERT_TRUE(checked.error().error);
    EXPECT_EQ(checked.error().error->kind, os::ErrorKind::NotFound);
}

}  // namespace
}  // namespace quelm
