// Protection on the real disk under other spellings: Wine, like Windows,
// makes 8.3 short names and compares names without regard to case.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "os/protect.h"
#include "plan/fake_fs.h"
#include "plan/plan.h"
#include "support/temp_dir.h"

namespace quelm::test {
namespace {

namespace fs = std::filesystem;

std::wstring short_form(const std::wstring& path) {
    std::wstring out(1024, L'\0');
    const DWORD n = GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    out.resize(n);
    return out;
}

std::wstring upper(std::wstring text) {
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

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
    os::ProtectEnvironmentOverride use_env([&](const char* name) -> std::optional<os::PathString> {
        auto it = env.find(name);
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    });

    struct Row {
        std::wstring given;
        std::string reason;
    };
    const std::string home_text = text("home folder (or a parent of it) – never deleted",
                                       "Benutzerordner (oder ein übergeordneter Ordner) – wird nie gelöscht");
    std::vector<Row> rows;
    // Wine names Christopher CHRI~LJN, Documents DOCU~OWL (hashed short names).
    const std::wstring home_short = short_form(home.native());
    ASSERT_NE(home_short, home.native()) << "no short name made";
    rows.push_back({home_short, home_text});
    rows.push_back({upper(home.native()), home_text});
    for (const char* name : standard) {
        const std::string reason =
            text("standard folder “", "Standardordner „") + name +
            text("” – only its contents can be deleted", "“ – nur dessen Inhalt kann gelöscht werden");
        const std::wstring stored = (home / name).native();
        const std::wstring shortened = short_form(stored);
        rows.push_back({shortened, reason});
        rows.push_back({upper(stored), reason});
        rows.push_back({home_short + L"\\" + shortened.substr(shortened.rfind(L'\\') + 1), reason});
        rows.push_back({stored + L".", reason});
        rows.push_back({stored + L" ", reason});
    }
    const std::string area = text("system area – never deleted", "Systembereich – wird nie gelöscht");
    const std::string folder = text("system folder – never deleted", "Systemordner – wird nie gelöscht");
    rows.push_back({short_form(env["SystemRoot"]), area});
    rows.push_back({upper(env["SystemRoot"]), area});
    rows.push_back({short_form(env["ProgramFiles"]), folder});
    rows.push_back({upper(env["ProgramFiles"]), folder});

    for (const Row& row : rows) {
        const std::string label = os::to_utf8(row.given);
        Plan p = build_plan({row.given});
        ASSERT_EQ(p.skipped.size(), 1u) << label;
        EXPECT_EQ(p.skipped[0].reason, row.reason) << label;
        EXPECT_TRUE(p.entries.empty()) << label;
    }

    // Contents stay deletable, and two spellings of one file make one entry under its stored name.
    write_file(home / "Documents" / "Quarterly report.txt", "12345");
    const std::wstring file = (home / "Documents" / "Quarterly report.txt").native();
    Plan p = build_plan({short_form(file), upper(file)});
    EXPECT_TRUE(p.skipped.empty());
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(os::final_name(p.entries[0].path).value_or(L""), L"Quarterly report.txt");
    EXPECT_EQ(p.bytes, 5u);
}

}  // namespace
}  // namespace quelm::test
