// The program itself when the system's random source refuses: nothing is
// touched, and the reason reaches the user in the language of the interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child.h"
#include "support/posix/fault_shim.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// A row runs the whole program once in its own temporary folder; its prompt and its confirming
// word change together, because the answer has to match the language set through QUELM_LANG.
TEST(RandomSourcePosix, RefusedSourceIsReportedInTheLanguageOfTheInterface) {
    struct Row {
        const char* lang;
        const char* prompt;
        const char* confirm;
        const char* reason;
    };
    const Row rows[] = {
        {"en", "to delete: ", "yes\n", "Zufallsquelle: unexpected situation"},
        {"de", "eingeben: ", "ja\n", "Zufallsquelle: unerwartete Situation"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lang);
        test::TempDir dir;
        const fs::path file = dir / "kept.txt";
        test::write_file(file, "still here");

        test::ChildRun run;
        run.args = {file.string()};
        run.env = {{"QUELM_LANG", row.lang}};
        test::use_fault_shim(run, "random", dir / "shim.log");
        test::TerminalSession session;
        session.wait_for = row.prompt;
        session.typed = row.confirm;
        const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run, session);

        // The log proves that the refusal really happened; without this check, exit status 1 could
        // stem from some other failure.
        EXPECT_NE(test::read_file(dir / "shim.log").find("getrandom refused"), std::string::npos);
        EXPECT_EQ(result.status, 1) << result.out;
        // The bytes e2 80 93 are an en dash in UTF-8, and the terminal turns the program's newline
        // into \r\n. Ending the match there proves that nothing follows the reason on its row.
        EXPECT_NE(result.out.find(file.string() + " \xe2\x80\x93 " + row.reason + "\r\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(test::read_file(file), "still here");
    }
}

}  // namespace
}  // namespace quelm
