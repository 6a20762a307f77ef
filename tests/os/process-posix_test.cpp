// Process facilities on POSIX: environment, language, clocks, threads, the web opener.
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>

#include "os/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

using test::ScopedEnv;

// Checks the process facilities against the real system: environment variables, arguments, clocks,
// a detached thread and the start of a web opener. Variables are changed through ScopedEnv, so
// each change ends with its block. The thread and the opener run outside the test's control, so
// their results come back through a future and through a file that the test waits for.
TEST(ProcessPosixTest, LanguageSettingIsTheFirstNonEmptyOfLcAllLcMessagesLang) {
    const struct {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::optional<std::string> expected;
    } cases[] = {
        {"de_DE.UTF-8", "en_US", "fr_FR", "de_DE.UTF-8"},
        {"", "en_US", "de_DE", "en_US"},
        {nullptr, "", "de_AT", "de_AT"},
        {nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
        {"", "", "", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.value_or("(none)"));
        // All three variables are set in every row, so the language settings of the machine
        // running the test cannot leak into the result.
        ScopedEnv a("LC_ALL", c.lc_all), b("LC_MESSAGES", c.lc_messages), d("LANG", c.lang);
        EXPECT_EQ(system_language_setting(), c.expected);
    }
}

TEST(ProcessPosixTest, EnvironmentAndArguments) {
    {
        ScopedEnv set("QUELM_TEST_VALUE", "a b\xff");
        EXPECT_EQ(get_env("QUELM_TEST_VALUE"), std::optional<PathString>("a b\xff"));
    }
    {
        // A variable that is set but empty is a value of its own here, whereas the language lookup
        // above skips it.
        ScopedEnv empty("QUELM_TEST_VALUE", "");
        EXPECT_EQ(get_env("QUELM_TEST_VALUE"), std::optional<PathString>(""));
    }
    // Both scopes have ended, so the variable must be unset again.
    EXPECT_EQ(get_env("QUELM_TEST_VALUE"), std::nullopt);

    char prog[] = "quelm", a[] = "--", b[] = "", c[] = "\xfe/x";
    char* argv[] = {prog, a, b, c, nullptr};
    // The program name is left out; "--", an empty argument and invalid UTF-8 come through
    // untouched and in order.
    EXPECT_EQ(arguments(4, argv), (std::vector<PathString>{"--", "", "\xfe/x"}));
    EXPECT_TRUE(arguments(1, argv).empty());
}

TEST(ProcessPosixTest, ClocksUseTheirScales) {
    // time() counts seconds since 1970. Times 10'000'000 gives 100 ns units, and the constant adds
    // the span from 1601 to 1970, which is 11'644'473'600 seconds.
    const std::int64_t expected = static_cast<std::int64_t>(std::time(nullptr)) * 10'000'000 + 116444736000000000LL;
    EXPECT_LT(std::abs(system_time_now() - expected), 600'000'000);  // within a minute
    const std::int64_t before = monotonic_now_ns();
    sleep_ms(20);
    // Only a lower bound is checked, as a busy machine may sleep much longer than asked.
    EXPECT_GE(monotonic_now_ns() - before, 20'000'000);
    EXPECT_EQ(process_id(), static_cast<std::uint32_t>(::getpid()));
}

TEST(ProcessPosixTest, DetachedThreadRunsWithTheRequestedStack) {
    std::promise<std::size_t> stack;
    auto seen = stack.get_future();
    ASSERT_TRUE(start_detached_thread(
        [&stack] {
            pthread_attr_t attr;
            std::size_t size = 0;
            ::pthread_getattr_np(::pthread_self(), &attr);
            ::pthread_attr_getstacksize(&attr, &size);
            int state = 0;
            ::pthread_attr_getdetachstate(&attr, &state);
            ::pthread_attr_destroy(&attr);
            // A thread that is not detached reports 0, so the one size comparison below covers
            // both properties.
            stack.set_value(state == PTHREAD_CREATE_DETACHED ? size : 0);
        },
        2u << 20));
    // A detached thread cannot be joined; get() is what waits for it. 2u << 20 is 2'097'152 bytes.
    EXPECT_GE(seen.get(), 2u << 20);
}

// The opener gets the address as its one argument, and is never left as a
// zombie of ours.
TEST(ProcessPosixTest, WebAddressGoesToXdgOpenAsOneArgument) {
    // The process id in the name keeps test runs going on at the same time apart.
    const stdfs::path dir = stdfs::temp_directory_path() / ("quelm-open-test-" + std::to_string(::getpid()));
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    const stdfs::path out = dir / "out";
    {
        std::ofstream script(dir / "xdg-open");
        // printf repeats its format for each argument, giving three lines: argument count, address
        // and the script's process id. The text goes to a .tmp file that is then renamed, so once
        // "out" exists it is complete.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$$\" > '" << out.string() << ".tmp'\nmv '" << out.string()
               << ".tmp' '" << out.string() << "'\n";
    }
    stdfs::permissions(dir / "xdg-open", stdfs::perms::owner_all);
    const std::string address = "https://example.org/a b;$(touch pwned)'\"";
    {
        ScopedEnv path("PATH", (dir.string() + ":/usr/bin:/bin").c_str());
        open_web_address(address);
    }
    for (int i = 0; i < 1000 && !stdfs::exists(out); ++i) sleep_ms(10);
    const std::string seen = test::read_file(out);
    ASSERT_FALSE(seen.empty()) << "xdg-open was not started";
    const std::size_t first = seen.find('\n');
    // Starting the search before the final newline finds the one ahead of the process id. For
    // "1\nADDR\n42\n", first is 1 and second is 6, so the address is the 4 characters from 2 and
    // the id the 2 from 7.
    const std::size_t second = seen.rfind('\n', seen.size() - 2);
    EXPECT_EQ(seen.substr(0, first), "1");
    EXPECT_EQ(seen.substr(first + 1, second - first - 1), address);
    // Had a shell read the address, its $(touch pwned) would have created this file.
    EXPECT_FALSE(stdfs::exists("pwned"));

    // Once it has ended, the opener is gone or at least not a child of ours.
    const std::string stat_path = "/proc/" + seen.substr(second + 1, seen.size() - second - 2) + "/stat";
    for (int i = 0; i < 1000; ++i) {
        const std::string stat = test::read_file(stat_path);
        if (stat.empty()) break;
        // The program name stands in parentheses and may itself contain one, so the fields are
        // counted from the last; state and parent id follow it.
        const std::size_t paren = stat.rfind(')');
        char state = 0;
        int parent = 0;
        std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent);
        EXPECT_NE(parent, ::getpid());
        if (state == 'Z' || parent != ::getpid()) break;
        sleep_ms(10);
    }
    stdfs::remove_all(dir);

    // The folder has just been removed, so this PATH leads nowhere.
    ScopedEnv nowhere("PATH", dir.string().c_str());
    open_web_address(address);  // no opener at all: nothing happens
}

}  // namespace
}  // namespace quelm::os
