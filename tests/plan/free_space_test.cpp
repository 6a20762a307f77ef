// The plan of a free-space run over real folders, with the volume's answers
// and the fill files' refusals injected: what is refused and why, where the
// fill files go, and what the review says the fill does not reach.
#include "plan/free_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
using Kind = VolumeRefusal::Kind;
using N = NotReached::Kind;

// Answers for the volume of every folder as told; a fill file in a folder
// listed in `denied` is refused with access denied. Counts the fill files
// made and let go.
class FakeFill final : public os::FillDisk {
public:
    // The answer for every folder unless `serial_of` overrides its serial; a test changes it
    // before calling plan().
    os::VolumeSpace space;
    std::map<std::string, std::uint64_t> serial_of;  // by path key; others get space.volume_serial
    std::vector<std::string> denied;                 // path keys
    os::PathString temp;
    // Two pairs that must balance after planning: `made` with `released` for fill files, `places`
    // with `closed` for opened folders.
    int made = 0, released = 0, places = 0, closed = 0;

    os::Result<os::VolumeSpace> volume_space(const os::PathString& folder) override {
        // Works on a copy, so a serial set for one folder never leaks into the answer for the
        // next. Only the serial differs; sizes and flags are the same everywhere.
        os::VolumeSpace s = space;
        if (auto it = serial_of.find(os::path_key(folder)); it != serial_of.end()) s.volume_serial = it->second;
        return s;
    }
    os::Result<os::PathString> temp_folder() override { return temp; }
    os::Result<os::FillPlace> open_fill_place(const os::PathString& folder, const os::PathString&) override {
        // Refuses before counting, so a denied folder adds nothing to `places` and needs no
        // matching close.
        if (std::find(denied.begin(), denied.end(), os::path_key(folder)) != denied.end())
            return os::OsError{13, os::ErrorKind::PermissionDenied, "Permission denied"};
        ++places;
        os::FillPlace place;
        place.path = folder;
        return place;
    }
    os::Result<os::FileHandle> create_fill(const os::FillPlace&, const os::PathString&) override {
        ++made;
        // The handle is only the running count (1 for the first file, then 2) and stands for no
        // open file. That works because every call taking a handle here ignores its value.
        return os::FileHandle(made);
    }
    os::Result<os::FillWrite> write(os::FileHandle, const void*, std::size_t) override {
        // A plan must not fill anything, so reaching this fails the test; it does not stop it,
        // hence the empty result.
        ADD_FAILURE() << "planning wrote into a fill file";
        return os::FillWrite{};
    }
    void start_writeback(os::FileHandle, std::uint64_t, std::uint64_t) override {}
    void drop_cached(os::FileHandle, std::uint64_t, std::uint64_t) override {}
    os::Result<void> flush(os::FileHandle) override { return os::ok(); }
    void release(os::FileHandle) override { ++released; }
    void close_fill_place(os::FillPlace&) override { ++closed; }
};

class FakeJournals final : public os::JournalDisk {
public:
    // Set by the test and handed back for any volume; the handle that goes with it is NO_FILE, so
    // closing has nothing to do.
    os::JournalAccess access_ = os::JournalAccess::NotApplicable;
    os::JournalVolume open_journal(const os::PathString&, std::uint64_t) override { return {access_, {}, os::NO_FILE}; }
    os::Result<void> checkpoint(const os::JournalVolume&, bool) override { return os::ok(); }
    void close_journal(os::JournalVolume&) override {}
};

// The real folders, with the medium told.
class MediumFs final : public os::ForwardingPlanningFs {
public:
    using ForwardingPlanningFs::ForwardingPlanningFs;
    os::MediumKind kind = os::MediumKind::InPlace;
    // The name "btrfs" is given for every kind, even InPlace, so the rows below differ in `kind`
    // alone.
    os::Medium medium(const os::PathString& p) override { return {kind, "btrfs", p}; }
};

// `dir` is declared first and therefore destroyed last, after the fakes that hold paths into it.
struct FreeSpacePlan : ::testing::Test {
    test::TempDir dir;
    FakeFill fill;
    FakeJournals journals;
    MediumFs planning{os::real_fs()};

    FreeSpacePlan() {
        fs::create_directory(dir / "folder");
        fs::create_directory(dir / "temp");
        test::write_file(dir / "file", "x");
        fill.space.volume = test::path_string(dir.path());
        // Both folders get serial 7 by default, which puts `folder` and `temp` on one volume until
        // a test enters another in `serial_of`.
        fill.space.volume_serial = 7;
        fill.space.available = 1000;
        // Needs the folder created above, since canonical() resolves it on the real disk. Tests
        // compare this spelling directly with the plan's folder.
        fill.temp = canonical("temp");
    }
    os::PathString canonical(const char* name) {
        os::Result<os::PathString> c = os::real_fs().canonical_folder(test::path_string(dir / name));
        EXPECT_TRUE(c.ok());
        // EXPECT_TRUE lets the test go on, so a failed lookup yields an empty path instead of
        // dereferencing an error.
        return c ? *c : os::PathString();
    }
    VolumePlan plan(const fs::path& path) { return plan_free_space(planning, fill, journals, test::path_string(path)); }
};

TEST_F(FreeSpacePlan, RefusalsWithTheirReasonsAndNothingLeftOpen) {
    struct Row {
        const char* name;
        fs::path path;
        // A plain function pointer: the lambdas can capture nothing, so a row reaches the fixture
        // only through the FakeFill it is given.
        void (*set)(FakeFill&);
        Kind kind;
    };
    const auto none = [](FakeFill&) {};
    const Row rows[] = {
        {"missing", dir / "missing", none, Kind::NotFound},
        {"a file", dir / "file", none, Kind::NotFolder},
        {"read-only", dir / "folder", [](FakeFill& f) { f.space.read_only = true; }, Kind::ReadOnly},
        {"network", dir / "folder", [](FakeFill& f) { f.space.network = true; }, Kind::Network},
        {"takes no file, temp elsewhere", dir / "folder",
         [](FakeFill& f) {
             // Without captures, the folder's path is built from its sibling: dropping the 4
             // characters of "temp" turns .../temp into .../folder.
             f.denied.push_back(os::path_key(f.temp.substr(0, f.temp.size() - 4) + os::from_utf8("folder")));
             // Serial 8 against the folder's 7 puts the temporary folder on another volume, so it
             // cannot stand in for the denied one.
             f.serial_of[os::path_key(f.temp)] = 8;
         },
         Kind::NoFile},
    };
    for (const Row& row : rows) {
        // Keeps the state before the row's changes, counters included; it is put back at the end
        // so that a read-only or denied setting does not reach the next row.
        FakeFill fresh = fill;
        fill = fresh;
        row.set(fill);
        const VolumePlan p = plan(row.path);
        ASSERT_TRUE(p.refusal.has_value()) << row.name;
        EXPECT_EQ(p.refusal->kind, row.kind) << row.name;
        EXPECT_FALSE(describe(*p.refusal).empty()) << row.name;
        // Compares the two counters rather than fixed numbers, so it also holds for a refusal that
        // comes before any file is made (0 and 0).
        EXPECT_EQ(fill.made, fill.released) << row.name;
        EXPECT_EQ(fill.places, fill.closed) << row.name;
        fill = fresh;
    }
}

TEST_F(FreeSpacePlan, AFolderThatTakesNoFileSendsTheFillToTheTemporaryFolderOfTheSameVolume) {
    // Only `folder` is denied; `temp` keeps the shared serial 7, which is what lets the plan move
    // there instead of refusing with NoFile.
    fill.denied.push_back(os::path_key(canonical("folder")));
    const VolumePlan p = plan(dir / "folder");
    // The streamed message is evaluated only when the assertion fails, so the refusal is
    // dereferenced only if there is one.
    ASSERT_FALSE(p.refusal.has_value()) << describe(*p.refusal);
    EXPECT_TRUE(p.in_temp_folder);
    EXPECT_EQ(p.folder, fill.temp);
    EXPECT_EQ(fill.made, fill.released);
}

TEST_F(FreeSpacePlan, AFolderThatTakesFilesKeepsThem) {
    const VolumePlan p = plan(dir / "folder");
    ASSERT_FALSE(p.refusal.has_value()) << describe(*p.refusal);
    EXPECT_FALSE(p.in_temp_folder);
    EXPECT_EQ(p.folder, canonical("folder"));
    EXPECT_EQ(p.space.available, 1000u);
    // Exactly one fill file is made to find out whether the folder takes files, and it is let go
    // before the plan is returned.
    EXPECT_EQ(fill.made, 1);
    EXPECT_EQ(fill.released, 1);
}

TEST_F(FreeSpacePlan, WhatTheFillDoesNotReachIsSaidPerVolume) {
    struct Row {
        const char* name;
        // These go into the volume's `reserved`, `kept_by_file_system` and `kept_by_quota`, in
        // bytes; a zero means that no item for it is expected.
        std::uint64_t reserved, kept, quota;
        os::MediumKind medium;
        os::JournalAccess journal;
        // Compared as a whole vector, so the order of the items counts as well as their presence.
        std::vector<N> expected;
    };
    // FileTails and FolderNames are expected in every row. SolidState adds SpareCells and
    // CopyOnWrite adds Snapshots; of the journal answers, NeedsRoot adds JournalAsUser and
    // Unsupported adds JournalKept, while NotApplicable and Clearable add nothing.
    const Row rows[] = {
        {"plain", 0, 0, 0, os::MediumKind::InPlace, os::JournalAccess::NotApplicable, {N::FileTails, N::FolderNames}},
        {"reserve",
         4096,
         0,
         0,
         os::MediumKind::InPlace,
         os::JournalAccess::Clearable,
         {N::Reserved, N::FileTails, N::FolderNames}},
        {"reserve and quota",
         4096,
         0,
         12288,
         os::MediumKind::InPlace,
         os::JournalAccess::NotApplicable,
         {N::Reserved, N::Quota, N::FileTails, N::FolderNames}},
        {"ext4 clusters",
         0,
         8192,
         0,
         os::MediumKind::InPlace,
         os::JournalAccess::NotApplicable,
         {N::FileSystemReserve, N::FileTails, N::FolderNames}},
        {"ssd, journal as user",
         0,
         0,
         0,
         os::MediumKind::SolidState,
         os::JournalAccess::NeedsRoot,
         {N::FileTails, N::FolderNames, N::SpareCells, N::JournalAsUser}},
        {"copy-on-write",
         0,
         0,
         0,
         os::MediumKind::CopyOnWrite,
         os::JournalAccess::Unsupported,
         {N::FileTails, N::FolderNames, N::Snapshots, N::JournalKept}},
    };
    for (const Row& row : rows) {
        // Every field a row controls is assigned each time, so nothing carries over from the row
        // before.
        fill.space.reserved = row.reserved;
        fill.space.kept_by_file_system = row.kept;
        fill.space.kept_by_quota = row.quota;
        planning.kind = row.medium;
        journals.access_ = row.journal;
        const VolumePlan p = plan(dir / "folder");
        ASSERT_FALSE(p.refusal.has_value()) << row.name;
        std::vector<N> kinds;
        for (const NotReached& item : p.not_reached) {
            kinds.push_back(item.kind);
            EXPECT_FALSE(describe(item, p).empty()) << row.name;
            // Each amount is reported on its own, not summed: with 4096 reserved and 12288 kept by
            // quota, the Quota item must say 12288 and the Reserved item 4096.
            if (item.kind == N::Quota) {
                EXPECT_EQ(item.bytes, row.quota) << row.name;
            }
            if (item.kind == N::Reserved) {
                EXPECT_EQ(item.bytes, row.reserved) << row.name;
            }
            if (item.kind == N::FileSystemReserve) {
                EXPECT_EQ(item.bytes, row.kept) << row.name;
            }
        }
        EXPECT_EQ(kinds, row.expected) << row.name;
        // The access is passed on in the plan even where it adds no item, as with Clearable.
        EXPECT_EQ(p.journal, row.journal) << row.name;
    }
}

}  // namespace
}  // namespace quelm
