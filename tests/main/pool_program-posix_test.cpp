// Twenty context-menu invocations of the built program at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

TEST(PoolingProgram, TwentyInvocationsOneLeaderNineteenEndAtOnce) {
    test::TempDir temp;
    constexpr int COUNT = 20;
    std::vector<test::ChildResult> results(COUNT);
    std::vector<std::thread> threads;
    for (int i = 0; i < COUNT; ++i) {
        threads.emplace_back([&, i] {
            test::ChildRun run;
            run.args = {"--gui", (temp / ("item" + std::to_string(i))).string()};
            // No display: the leader's window fails at once and says so.
            run.env = {{"XDG_RUNTIME_DIR", temp.path().string()},
                       {"TMPDIR", temp.path().string()},
                       {"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"QUELM_LANG", "en"}};
            results[i] = test::run_quelm(run);
        });
    }
    for (auto& t : threads) t.join();

    int followers = 0, leaders = 0;
    for (const auto& r : results) {
        if (r.status == 0 && r.out.empty() && r.err.empty()) {
            ++followers;
        } else {
            ++leaders;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("GUI error: ", 0), 0u) << r.err;
        }
    }
    EXPECT_EQ(followers, COUNT - 1);
    EXPECT_EQ(leaders, 1);
    // The leader collected every list file and removed its lock.
    ASSERT_TRUE(fs::is_directory(temp / "quelm-spool"));
    EXPECT_TRUE(fs::is_empty(temp / "quelm-spool"));
}

}  // namespace
}  // namespace quelm
