// Output that does not reach its reader, at the program's every exit: a full
// device, a stream closed before the start, a reader that goes away in the
// middle of a run; and the progress line on a narrow terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/posix/fault_shim.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MIB = 1u << 20;

// The program under /bin/sh, so that its streams can be redirected as a user would.
test::ChildRun shell_run(const test::TempDir& dir, const std::string& command, const char* lang) {
    test::ChildRun run;
    run.args = {"-c", command, test::quelm_exe().string()};
    run.cwd = dir.path();
    run.env = {{"QUELM_LANG", lang}};
    return run;
}

const char* failed_text(const std::string& lang) {
    return lang == "de" ? "Ausgabe konnte nicht geschrieben werden: " : "Output could not be written: ";
}

TEST(ConsoleOutput, HelpAndVersionThatCannotBeWrittenFail) {
    struct Case {
        const char* command;
        const char* lang;
    };
    const Case cases[] = {
        {"exec \"$0\" --help >/dev/full", "en"}, {"exec \"$0\" -h >/dev/full", "de"},
        {"exec \"$0\" -V >/dev/full", "en"},     {"exec \"$0\" --version >/dev/full", "de"},
        {"exec \"$0\" --help >&-", "en"},        {"exec \"$0\" -V >&-", "de"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const test::ChildResult r = test::run_program("/bin/sh", shell_run(dir, c.command, c.lang));
        EXPECT_EQ(r.status, 1) << c.command << "\n" << r.err;
        EXPECT_NE(r.err.find(failed_text(c.lang)), std::string::npos) << c.command << "\n" << r.err;
    }
    // Where the text does go out, all is as before.
    test::TempDir dir;
    const test::ChildResult ok = test::run_program("/bin/sh", shell_run(dir, "exec \"$0\" -V", "en"));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "quelm 0.1.1\n");
    EXPECT_EQ(ok.err, "");
}

// Standard output closed before the start: the plan cannot be shown, so a
// "yes" typed at the terminal confirms nothing, whatever the run mode.
TEST(ConsoleOutput, AClosedStandardOutputShowsNoPlanAndDeletesNothing) {
    struct Case {
        const char* label;
        const char* args;
        const char* lang;
        const char* typed;
    };
    const Case cases[] = {
        {"review", "victim.txt", "en", "yes\n"},
        {"review, German", "victim.txt", "de", "ja\n"},
        {"dry run", "--dry-run victim.txt", "en", "yes\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "victim.txt", "secret");
        test::TerminalSession session;
        session.typed = c.typed;  // typed at once: a blind answer, waiting in the terminal
        const auto r = test::run_in_terminal(
            "/bin/sh", shell_run(dir, std::string("exec \"$0\" ") + c.args + " >&-", c.lang), session);
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.out;
        EXPECT_NE(r.out.find(failed_text(c.lang)), std::string::npos) << c.label << "\n" << r.out;
        EXPECT_EQ(test::read_file(dir / "victim.txt"), "secret") << c.label;
    }
}

// The reader takes the first line of the review and goes away; the rest and
// the prompt fitted into the pipe, so every write succeeded, but nobody saw
// them. The answer typed after the reader left confirms nothing.
TEST(ConsoleOutput, AReviewWhoseReaderLeftIsNotConfirmed) {
    struct Case {
        const char* lang;
        const char* typed;
    };
    for (const Case& c : {Case{"en", "yes\n"}, Case{"de", "ja\n"}}) {
        test::TempDir dir;
        fs::create_directory(dir / "set");
        for (int i = 0; i < 20; ++i) test::write_file(dir / "set" / ("f" + std::to_string(i)), "secret");
        // The reader's shell lets go of the pipe too before it says it has left.
        const std::string command =
            "{ \"$0\" set; echo $? >status.txt; } | { head -n 1 >first.txt; exec <&-; echo reader-gone >&2; }";
        test::TerminalSession session;
        session.wait_for = "reader-gone";
        session.typed = c.typed;
        const auto r = test::run_in_terminal("/bin/sh", shell_run(dir, command, c.lang), session);
        ASSERT_EQ(r.status, 0) << c.lang << "\n" << r.out;
        EXPECT_EQ(test::read_file(dir / "first.txt"), "\n") << "the review's first line is an empty one";
        EXPECT_EQ(test::read_file(dir / "status.txt"), "1\n") << c.lang << "\n" << r.out;
        EXPECT_NE(r.out.find(failed_text(c.lang)), std::string::npos) << c.lang << "\n" << r.out;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(test::read_file(dir / "set" / ("f" + std::to_string(i))), "secret") << c.lang << " f" << i;
    }
}

// The reader of standard output goes away while a confirmed run is under
// way: the run is not cut short, the report then fails, status 1.
TEST(ConsoleOutput, AReaderThatGoesAwayMidRunEndsNothingMidway) {
    test::TempDir dir;
    fs::create_directory(dir / "set");
    for (int i = 0; i < 3; ++i) test::write_file(dir / "set" / ("f" + std::to_string(i)), std::string(24 * MIB, 'P'));
    // quelm's own status goes to a file; the reader takes one line, stays a
    // moment (the plan and the prompt fit into the pipe) and leaves while
    // the slowed overwrite goes on.
    const std::string command = "{ \"$0\" set; echo $? >status.txt; } | { head -n 1 >first.txt; sleep 0.5; }";
    test::ChildRun run = shell_run(dir, command, "en");
    run.env.push_back({"LD_PRELOAD", test::fault_shim_path()});
    run.env.push_back({"QUELM_SHIM_FAIL", "slow-write"});
    run.env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
    test::TerminalSession session;
    session.typed = "yes\n";
    const auto r = test::run_in_terminal("/bin/sh", run, session);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(test::read_file(dir / "status.txt"), "1\n") << "killed by SIGPIPE, or no error\n" << r.out;
    EXPECT_NE(r.out.find("Output could not be written: "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "set")) << "the run was cut short\n" << r.out;
}

// The progress line never reaches the terminal's last column, so that a
// narrow terminal does not wrap it into a new row at every redraw.
TEST(ConsoleProgress, TheLineIsCutToTheTerminalsWidth) {
    for (unsigned short width : {20, 44}) {
        test::TempDir dir;
        test::write_file(dir / "big.bin", std::string(96 * MIB, 'W'));
        test::ChildRun run;
        run.args = {"big.bin"};
        run.cwd = dir.path();
        run.env = {{"QUELM_LANG", "en"},
                   {"LD_PRELOAD", test::fault_shim_path()},
                   {"QUELM_SHIM_FAIL", "slow-write"},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        test::TerminalSession session = test::confirm_deletion();
        session.columns = width;
        const auto r = test::run_in_terminal(test::quelm_exe(), run, session);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::size_t typed = r.out.find("yes\r\n");
        ASSERT_NE(typed, std::string::npos) << r.out;
        // Each redraw is what follows a carriage return up to the next one.
        int redraws = 0;
        std::size_t at = r.out.find('\r', typed + 4);
        while (at != std::string::npos && at + 1 < r.out.size()) {
            const std::size_t next = r.out.find('\r', at + 1);
            const std::string row = r.out.substr(at + 1, next == std::string::npos ? next : next - at - 1);
            at = next;
            // The progress line ("0 / 1 entries · ..."), not the report or the blanks that erase it.
            if (row.empty() || row[0] < '0' || row[0] > '9' || row.find(" / ") == std::string::npos) continue;
            std::size_t chars = 0;
            for (char ch : row) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            EXPECT_LT(chars, width) << "a row of " << chars << " columns: " << row;
            ++redraws;
        }
        EXPECT_GT(redraws, 0) << "no progress line was drawn\n" << r.out;
    }
}

}  // namespace
}  // namespace quelm
