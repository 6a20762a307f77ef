// Protection on the real disk under other spellings: Wine, like Windows,
// makes 8.3 short names and compares names without regard to case.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os/protect.h"
#include "plan/fake_fs.h"
#include "plan/on_disk.h"
#include "plan/plan.h"
#include "plan/refusal.h"
#include "wipe/run.h"
#include "support/temp_dir.h"

namespace quelm::test {
namespace {

namespace fs = std::filesystem;

// The path must exist, because the short name is looked up on disk. On success n is the length
// without the terminator, so resize cuts the padding off; on failure n is 0 and the result is
// empty.
std::wstring short_form(const std::wstring& path) {
    std::wstring out(1024, L'\0');
    const DWORD n = GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    out.resize(n);
    return out;
}

// Takes a copy because CharUpperBuffW changes the buffer in place. It works by length and needs no
// terminator.
std::wstring upper(std::wstring text) {
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The call returns 0 for an unset variable and the needed size, terminator included, when the
// buffer is too small. Both give an empty string here; the longest value that fits has 1023
// characters.
std::wstring env_value(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

TEST(ProtectionSpellingsOnDisk, ShortAndCaseVariantSpellingsAreRefusedLikeTheStoredOnes) {
    TempDir dir;
    const fs::path home = dir / "Christopher";
    const char* standard[] = {"Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos", "AppData"};
    for (const char* name : standard) fs::create_directories(home / name);
    std::map<std::string, std::wstring> env = {
        {"USERPROFILE", home.native()},
        {"SystemRoot", env_value(L"SystemRoot")},
        {"windir", env_value(L"windir")},
        {"ProgramFiles", env_value(L"ProgramFiles")},
        {"SystemDrive", env_value(L"SystemDrive")},
    };
    ASSERT_FALSE(env["SystemRoot"].empty());
    ASSERT_FALSE(env["ProgramFiles"].empty());
    const os::ProtectedLocations locations =
        os::protected_locations({[&](const char* name) -> std::optional<os::PathString> {
                                     auto it = env.find(name);
                                     if (it == env.end() || it->second.empty()) return std::nullopt;
                                     return it->second;
                                 },
                                 /*tables=*/{}});
    auto build = [&locations](const std::vector<os::PathString>& paths) {
        return build_plan(PlanContext{os::real_fs(), locations}, paths);
    };

    struct Row {
        std::wstring given;
        Refusal reason;
    };
    const Refusal home_refused = refusal(ReasonKind::Home);
    std::vector<Row> rows;
    // Wine names Christopher CHRI~LJN, Documents DOCU~OWL (hashed short names).
    const std::wstring home_short = short_form(home.native());
    ASSERT_NE(home_short, home.native()) << "no short name made";
    rows.push_back({home_short, home_refused});
    rows.push_back({upper(home.native()), home_refused});
    for (const char* name : standard) {
        const Refusal reason = refusal(ReasonKind::Standard, {name});
        const std::wstring stored = (home / name).native();
        const std::wstring shortened = short_form(stored);
        rows.push_back({shortened, reason});
        rows.push_back({upper(stored), reason});
        rows.push_back({home_short + L"\\" + shortened.substr(shortened.rfind(L'\\') + 1), reason});
        rows.push_back({stored + L".", reason});
        rows.push_back({stored + L" ", reason});
    }
    const Refusal area = refusal(ReasonKind::SystemArea);
    const Refusal folder = refusal(ReasonKind::SystemFolder);
    rows.push_back({short_form(env["SystemRoot"]), area});
    rows.push_back({upper(env["SystemRoot"]), area});
    rows.push_back({short_form(env["ProgramFiles"]), folder});
    rows.push_back({upper(env["ProgramFiles"]), folder});

    for (const Row& row : rows) {
        const std::string label = os::to_utf8(row.given);
        Plan p = build({row.given});
        ASSERT_EQ(p.skipped.size(), 1u) << label;
        EXPECT_EQ(refusal(p.skipped[0].reason), row.reason) << label;
        EXPECT_TRUE(p.entries.empty()) << label;
    }

    // Contents stay deletable, and two spellings of one file make one entry under its stored name.
    write_file(home / "Documents" / "Quarterly report.txt", "12345");
    const std::wstring file = (home / "Documents" / "Quarterly report.txt").native();
    Plan p = build({short_form(file), upper(file)});
    EXPECT_TRUE(p.skipped.empty());
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(os::final_name(p.entries[0].path).value_or(L""), L"Quarterly report.txt");
    EXPECT_EQ(p.bytes, 5u);
}

// Names Win32 turns into devices (nul.txt is NUL) and a verbatim trailing dot
// name the file of exactly that name, and a confirmed run deletes it and
// nothing beside it.
TEST(DeviceNamesOnDisk, EachSpellingPlansAndDeletesOnlyTheNamedFile) {
    TempDir dir;
    const std::wstring win32_dir = (dir / "w").native();
    const std::wstring verbatim_dir = L"\\\\?\\" + win32_dir;
    ASSERT_TRUE(CreateDirectoryW(win32_dir.c_str(), nullptr));
    const std::map<std::wstring, std::string> files = {{L"nul.txt", "nul.txt here"},
                                                       {L"NUL", "the file NUL: 32 bytes of data.."},
                                                       {L"con.txt", "con.."},
                                                       {L"COM1.log", "com1..."},
                                                       {L"aux", "aux"},
                                                       {L"a.txt", "a..."}};
    for (const auto& [name, bytes] : files) {
        // Only the verbatim form can make a file of a device's name.
        if (!os::real_fs().write_whole_file(verbatim_dir + L"\\" + name, bytes).ok())
            GTEST_SKIP() << "cannot make a file named " << os::to_utf8(name);
    }
    auto content = [&](const std::wstring& name) {
        auto bytes = os::real_fs().read_whole_file(verbatim_dir + L"\\" + name);
        return bytes ? *bytes : std::string("(gone)");
    };

    struct Row {
        std::wstring given;
        const wchar_t* planned;  // nullptr: refused as missing
    };
    const std::vector<Row> rows = {
        {win32_dir + L"\\nul.txt", L"nul.txt"}, {win32_dir + L"\\NUL.TXT", L"nul.txt"},
        {win32_dir + L"\\con.txt", L"con.txt"}, {win32_dir + L"\\COM1.log", L"COM1.log"},
        {win32_dir + L"\\aux", L"aux"},         {win32_dir + L"\\a.txt.", L"a.txt"},
        {verbatim_dir + L"\\a.txt.", nullptr},
    };
    for (const Row& row : rows) {
        const std::string label = os::to_utf8(row.given);
        Plan p = plan_on_disk({row.given});
        if (!row.planned) {
            ASSERT_EQ(p.skipped.size(), 1u) << label;
            EXPECT_TRUE(is_missing(p.skipped[0].reason)) << label << ": " << describe(p.skipped[0].reason);
            EXPECT_TRUE(p.entries.empty()) << label;
            continue;
        }
        EXPECT_TRUE(p.skipped.empty()) << label;
        ASSERT_EQ(p.entries.size(), 1u) << label;
        EXPECT_EQ(os::to_utf8(p.entries[0].path), os::to_utf8(verbatim_dir + L"\\" + row.planned)) << label;
        EXPECT_EQ(p.bytes, files.at(row.planned).size()) << label;
    }

    // Confirmed: the device-named files go, NUL and a.txt stay as they were.
    Plan p = plan_on_disk(
        {win32_dir + L"\\nul.txt", win32_dir + L"\\con.txt", win32_dir + L"\\COM1.log", win32_dir + L"\\aux"});
    ASSERT_EQ(p.entries.size(), 4u);
    struct Quiet final : RunObserver {
    } quiet;
    const Outcome o = run_plan(p.entries, p.bytes, os::real_disk(), os::real_fs(), quiet);
    EXPECT_EQ(o.deleted, 4u);
    EXPECT_TRUE(o.failures.empty());
    for (const auto& [name, bytes] : files) {
        const bool chosen = name != L"NUL" && name != L"a.txt";
        EXPECT_EQ(content(name), chosen ? std::string("(gone)") : bytes) << os::to_utf8(name);
    }
    // The folder's own removal would reach the device for NUL: it goes by its verbatim name.
    for (const auto& [name, bytes] : files) os::real_fs().delete_file(verbatim_dir + L"\\" + name).ignore();
}

}  // namespace
}  // namespace quelm::test
