// The real profile stays protected whatever USERPROFILE says: the program
// started with the variable pointed elsewhere, as a script or a parent
// process might. Dry runs only: nothing here could delete, even on a fault.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/path.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

std::wstring known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) out = path;
    CoTaskMemFree(path);
    return out;
}

std::string utf8(const std::wstring& text) { return os::to_utf8(os::PathString(text)); }

TEST(ProfileProtection, TheRealProfileIsRefusedWithUserprofileElsewhere) {
    const std::wstring profile = known_folder(FOLDERID_Profile);
    const std::wstring documents = known_folder(FOLDERID_Documents);
    ASSERT_FALSE(profile.empty());
    ASSERT_FALSE(documents.empty());
    const fs::path users = fs::path(profile).parent_path();
    test::TempDir dir;
    // Outside the profile: the temp folder is inside it.
    const fs::path elsewhere = fs::path(L"C:\\quelm-elsewhere") / dir.path().filename();
    fs::create_directories(elsewhere);
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } remove{elsewhere};

    const std::string home = "home folder (or a parent of it) \u2013 never deleted";
    const std::string standard = "standard folder \u201cDocuments\u201d \u2013 only its contents can be deleted";
    struct Row {
        std::string target;
        std::string reason;
    };
    const Row rows[] = {
        {utf8(profile), home},
        {utf8(users.wstring()), home},  // the folder that holds the profile
        {utf8(documents), standard},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        test::ChildRun run;
        run.args = {"--dry-run", row.target};
        run.cwd = dir.path();
        run.env = {{"QUELM_LANG", "en"}, {"USERPROFILE", elsewhere.string()}};
        const test::ChildResult r = test::run_quelm(run);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(" \u2013 " + row.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Nothing to delete."), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("PERMANENTLY"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace quelm
