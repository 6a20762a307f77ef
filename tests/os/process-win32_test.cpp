// Process facilities on Windows, checked against the system's own answers.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "os/process.h"

namespace quelm::os {
namespace {

TEST(Win32ProcessTest, ArgumentsComeFromTheWideCommandLine) {
    int count = 0;
    wchar_t** system_args = CommandLineToArgvW(GetCommandLineW(), &count);
    ASSERT_NE(system_args, nullptr);
    std::vector<PathString> expected(system_args + 1, system_args + count);
    LocalFree(system_args);
    // argc/argv are ignored on Windows.
    EXPECT_EQ(arguments(0, nullptr), expected);
}

class Win32EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableW(NAME, nullptr); }
    static constexpr const wchar_t* NAME = L"QUELM_TEST_VARIABLE";
};

TEST_F(Win32EnvironmentTest, ReadsValuesOfAnyLength) {
    const struct {
        const char* label;
        std::wstring value;
    } cases[] = {
        {"short", L"x"},
        {"unicode", L"C:\\Users\\J\u00fcrgen \u03a3\U0001F600"},
        {"long", std::wstring(20000, L'v') + L"end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SetEnvironmentVariableW(NAME, c.value.c_str()));
        const std::optional<PathString> got = get_env("QUELM_TEST_VARIABLE");
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.value);
    }
}

TEST_F(Win32EnvironmentTest, TellsEmptyFromUnset) {
    SetEnvironmentVariableW(NAME, nullptr);
    EXPECT_FALSE(get_env("QUELM_TEST_VARIABLE").has_value());
    ASSERT_TRUE(SetEnvironmentVariableW(NAME, L""));
    const std::optional<PathString> empty = get_env("QUELM_TEST_VARIABLE");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[512];
    const DWORD n = GetEnvironmentVariableW(name, value, 512);
    return n > 0 && n < 512 ? std::wstring(value, n) : std::wstring();
}

// The language setting follows the primary language of the user interface,
// whatever the country. Here Windows and Wine differ. Windows keeps the
// display language in the user's profile, which a test must not change: the
// test is skipped there. Wine takes it when a process starts from the first
// of LC_ALL, LC_MESSAGES and LANG that is set, if the host has that locale,
// and shows those variables in the Windows environment; a child started from
// here inherits the process's own locale, not a changed environment, so the
// language cannot be varied per child. The suite runs this test as it is
// started (normally not German) and once more with LC_ALL=de_AT.UTF-8 and a
// locale of that name in LOCPATH (tests/CMakeLists.txt).
TEST(Win32ProcessTest, LanguageFollowsThePrimaryLanguageOfTheUserInterface) {
    if (!running_under_wine()) GTEST_SKIP() << "the display language is the user's, not the environment's";
    std::wstring locale;
    for (const wchar_t* name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"})
        if (locale = variable(name); !locale.empty()) break;
    const bool names_german = locale.rfind(L"de", 0) == 0 &&
                              (locale.size() == 2 || locale[2] == L'_' || locale[2] == L'.' || locale[2] == L'@');
    bool german = false;
    if (names_german) {
        // A locale folder of the host's (the locale archive cannot be looked into from here).
        const std::wstring locpath = variable(L"LOCPATH");
        const std::wstring folder = (locpath.empty() ? L"/usr/lib/locale" : locpath) + L"/" + locale;
        if (!std::filesystem::exists(std::filesystem::path(L"Z:" + folder) / "LC_MESSAGES"))
            GTEST_SKIP() << "cannot tell whether the host has the locale of LC_ALL/LC_MESSAGES/LANG";
        german = true;
    }
    const std::optional<std::string> setting = system_language_setting();
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(*setting, german ? "de" : "en") << "locale [" << std::string(locale.begin(), locale.end()) << "]";
}

TEST(Win32ProcessTest, IdentityAndClocksAreTheSystems) {
    EXPECT_EQ(process_id(), GetCurrentProcessId());

    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const std::int64_t system = static_cast<std::int64_t>((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    constexpr std::int64_t MINUTE = 600'000'000;
    EXPECT_LT(std::llabs(system_time_now() - system), MINUTE);

    const std::int64_t a = monotonic_now_ns();
    sleep_ms(20);
    const std::int64_t b = monotonic_now_ns();
    // Sleeping 20 ms moves the clock by at least about that much (timer granularity aside).
    EXPECT_GE(b - a, 10'000'000);
}

TEST(Win32ProcessTest, DetachedThreadRunsItsBody) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    std::atomic<DWORD> thread_id{0};
    ASSERT_TRUE(start_detached_thread(
        [&] {
            thread_id = GetCurrentThreadId();
            SetEvent(done);
        },
        4 << 20));
    ASSERT_EQ(WaitForSingleObject(done, 60'000), WAIT_OBJECT_0);
    CloseHandle(done);
    EXPECT_NE(thread_id.load(), 0u);
    EXPECT_NE(thread_id.load(), GetCurrentThreadId());
}

}  // namespace
}  // namespace quelm::os
