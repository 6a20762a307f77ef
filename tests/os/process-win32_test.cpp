// Process facilities on Windows, checked against the system's own answers.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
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

TEST(Win32ProcessTest, LanguageFollowsThePrimaryLanguageOfTheUserInterface) {
    const std::optional<std::string> setting = system_language_setting();
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(*setting, PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? "de" : "en");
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
