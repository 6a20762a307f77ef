// The window modes of the run-mode table, observed through a window that
// cannot open (no display): its error line and status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

// Runs each combination of arguments, language and program. A window that fails to open leaves a
// distinctive message, which proves that the window was chosen over the console review.
TEST(WindowMode, WithoutPathsOrWithGuiTheWindowIsStarted) {
    test::TempDir dir;
    test::write_file(dir / "kept.txt", "x");
    // --dry-run alone still means the window, and --gui wins even when a path is given.
    const std::vector<std::vector<std::string>> rows = {
        {}, {"--gui"}, {"--dry-run"}, {"--gui", "--dry-run"}, {"--dry-run", "--gui", "kept.txt"},
    };
    for (const char* lang : {"en", "de"}) {
        for (const auto& args : rows) {
            test::ChildRun run;
            run.args = args;
            run.cwd = dir.path();
            // Wayland clients fall back to a default socket in XDG_RUNTIME_DIR, so that variable
            // points at the test's own folder, where there is none.
            run.env = {{"QUELM_LANG", lang},
                       {"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"XDG_RUNTIME_DIR", dir.path().string()}};
            for (const auto& exe : {test::quelm_exe(), test::quelmw_exe()}) {
                auto r = test::run_program(exe, run);
                std::string label = std::string(lang) + " " + exe.filename().string();
                for (const auto& a : args) label += " " + a;
                EXPECT_EQ(r.status, 1) << label;
                EXPECT_EQ(r.out, "") << label;
                const std::string prefix = std::string(lang) == "en" ? "GUI error: " : "GUI-Fehler: ";
                EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << label << ": " << r.err;
                // The first line break must be the last character. Empty text would pass, as both
                // sides become npos, but the prefix check above fails for it.
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            }
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "kept.txt"));
}

// A path without --gui leads to the console review in this program too, so it ends with the
// refusal to run without interactive input and not with a window error.
TEST(WindowMode, QuelmwWithPathsAndNoConsoleEndsWithStatusOne) {
    test::TempDir dir;
    test::write_file(dir / "kept.txt", "x");
    test::ChildRun run;
    run.args = {"kept.txt"};
    run.cwd = dir.path();
    run.env = {{"QUELM_LANG", "en"}};
    auto r = test::run_program(test::quelmw_exe(), run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No interactive input \u2013 aborting. (Confirmation is required.)\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "kept.txt"));
}

}  // namespace
}  // namespace quelm
