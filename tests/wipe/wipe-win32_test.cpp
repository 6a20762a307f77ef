// A file held open by another handle without sharing (Wine behaves as Windows here).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "lang/lang.h"
#include "os/journal.h"
#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

class NullObserver : public RunObserver {};

TEST(WipeWin32, FileHeldOpenWithoutSharingFailsWithTheSystemText) {
    test::TempDir dir;
    const fs::path folder = dir / "d";
    fs::create_directory(folder);
    const fs::path file = folder / "held.txt";
    test::write_file(file, "in use");
    // The file comes before its folder, since a folder can only be removed once it is empty.
    const std::vector<PlanEntry> entries = {test::entry_for(file), test::entry_for(folder)};

    // Share mode 0 makes other opens of the file for reading, writing or deleting fail until this
    // handle is closed, even from this same process.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    test::SeamFs seam;
    NullObserver none;
    const Outcome o = run_plan(entries, 6, seam.disk(), seam, none);
    // Let go before the first ASSERT below: a failed one returns at once, and a handle still open
    // would keep the temporary folder from being deleted.
    CloseHandle(held);

    EXPECT_EQ(o.deleted, 0u);
    ASSERT_EQ(o.failures.size(), 2u);
    EXPECT_EQ(o.failures[0].path, entries[0].path);
    EXPECT_EQ(o.failures[0].reason.kind, ReasonKind::IoError);
    ASSERT_TRUE(o.failures[0].reason.error);
    EXPECT_EQ(o.failures[0].reason.error->code, int(ERROR_SHARING_VIOLATION));
    // Only the number is compared, as the wording of a system message depends on the Windows
    // language; 32 is ERROR_SHARING_VIOLATION.
    EXPECT_NE(describe(o.failures[0].reason).find("(os error 32)"), std::string::npos) << describe(o.failures[0].reason);
    // The first failure does not end the run: the folder is still tried, and fails because
    // held.txt is in it.
    EXPECT_EQ(o.failures[1].reason.kind, ReasonKind::NotEmpty);
    EXPECT_TRUE(seam.writes.empty());
    EXPECT_TRUE(fs::exists(file));
}

// Windows keeps no journal the program can clear: the real disk's run reports none.
TEST(WipeWin32, NoJournalNoteOnTheRealDisk) {
    test::TempDir dir;
    const fs::path folder = dir / "d";
    fs::create_directory(folder);
    test::write_file(folder / "a.txt", "a");
    const std::vector<PlanEntry> entries = {test::entry_for(folder / "a.txt"), test::entry_for(folder)};
    // Asked before the run, while the folder still exists.
    EXPECT_EQ(os::real_journal().access(test::path_string(folder), entries[0].identity.volume_serial),
              os::JournalAccess::NotApplicable);
    NullObserver none;
    const Outcome o = run_plan(entries, 1, os::real_disk(), os::real_fs(), none);
    EXPECT_EQ(o.deleted, 2u);
    EXPECT_TRUE(o.journals.empty());
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace quelm
