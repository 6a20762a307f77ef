// Stopping a console run at a real pseudo-terminal, the progress line, and
// output that cannot be written. Writes are slowed down in the child (the
// fault shim) so that a run lasts long enough to be interrupted mid-way.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/child.h"
#include "support/journal_report.h"
#include "support/posix/fault_shim.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MIB = 1u << 20;
// The progress line shows after a second; it is the sign that the overwrite is under way.
const char* const PROGRESS_EN = " entries \u00b7 ";
const char* const PROGRESS_DE = " Eintr\u00e4ge \u00b7 ";

test::ChildRun slowed_run(const test::TempDir& dir, std::vector<std::string> args, const char* lang) {
    test::ChildRun run;
    run.args = std::move(args);
    run.cwd = dir.path();
    run.env = {{"QUELM_LANG", lang}};
    test::use_fault_shim(run, "slow-write");
    return run;
}

test::TerminalSession confirmed(const char* lang) {
    test::TerminalSession session;
    const bool german = std::string(lang) == "de";
    session.wait_for = german ? "eingeben: " : "to delete: ";
    session.typed = german ? "ja\n" : "yes\n";
    return session;
}

// The line right before `report` in the terminal output was taken away: the
// report starts after "\r", spaces, "\r".
bool progress_erased_before(const std::string& out, const std::string& report) {
    const std::size_t at = out.find(report);
    if (at == std::string::npos || at < 3 || out[at - 1] != '\r') return false;
    std::size_t i = at - 2;
    if (out[i] != ' ') return false;
    while (i > 0 && out[i] == ' ') --i;
    return out[i] == '\r';
}

TEST(ConsoleInterrupt, ASignalDuringALargeFileStopsAtTheNextChunkAndReports) {
    struct Case {
        int signal;
        const char* lang;
        const char* report;
        const char* reason;
    };
    const Case cases[] = {
        {SIGINT, "en", "0 entries securely deleted.\r\n",
         "  NOT deleted: {path} \u2013 interrupted \u2013 partly overwritten, name kept\r\n"},
        {SIGTERM, "en", "0 entries securely deleted.\r\n",
         "  NOT deleted: {path} \u2013 interrupted \u2013 partly overwritten, name kept\r\n"},
        {SIGQUIT, "en", "0 entries securely deleted.\r\n",
         "  NOT deleted: {path} \u2013 interrupted \u2013 partly overwritten, name kept\r\n"},
        {SIGHUP, "de", "0 Eintr\u00e4ge sicher gel\u00f6scht.\r\n",
         "  NICHT gel\u00f6scht: {path} \u2013 unterbrochen \u2013 teilweise \u00fcberschrieben, Name behalten\r\n"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(strsignal(c.signal)) + " " + c.lang;
        test::TempDir dir;
        const std::string original(96 * MIB, 'L');
        test::write_file(dir / "big.bin", original);
        test::TerminalSession session = confirmed(c.lang);
        session.signal_after = std::string(c.lang) == "de" ? PROGRESS_DE : PROGRESS_EN;
        session.signals = {{0, c.signal}};
        const auto r = test::run_in_terminal(test::quelm_exe(), slowed_run(dir, {"big.bin"}, c.lang), session);

        EXPECT_EQ(r.status, 1) << label << "\n" << r.out;
        EXPECT_TRUE(progress_erased_before(r.out, c.report)) << label << "\n" << r.out;
        std::string reason = c.reason;
        reason.replace(reason.find("{path}"), 6, (dir / "big.bin").string());
        EXPECT_NE(r.out.find(reason), std::string::npos) << label << "\n" << r.out;
        // Still under its name and size; begun, not finished.
        ASSERT_TRUE(fs::exists(dir / "big.bin")) << label;
        const std::string now = test::read_file(dir / "big.bin");
        ASSERT_EQ(now.size(), original.size()) << label;
        EXPECT_NE(now.substr(0, MIB), original.substr(0, MIB)) << label;
        EXPECT_EQ(now.substr(now.size() - MIB), original.substr(0, MIB)) << label;
    }
}

TEST(ConsoleInterrupt, ASignalDuringManyFilesNamesTheStoppedAndTheUntouchedOnes) {
    test::TempDir dir;
    constexpr int FILES = 60;
    const std::string original(2 * MIB, 'M');
    std::vector<std::string> args;
    for (int i = 0; i < FILES; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        test::write_file(dir / name, original);
        args.push_back(name);
    }
    test::TerminalSession session = confirmed("en");
    session.signal_after = PROGRESS_EN;
    session.signals = {{0, SIGINT}};
    const auto r = test::run_in_terminal(test::quelm_exe(), slowed_run(dir, args, "en"), session);
    ASSERT_EQ(r.status, 1) << r.out;

    int gone = 0, partly = 0, untouched = 0;
    for (int i = 0; i < FILES; ++i) {
        const fs::path path = dir / ("f" + std::to_string(100 + i));
        const std::string line = "  NOT deleted: " + path.string() + " \u2013 interrupted \u2013 ";
        if (!fs::exists(path)) {
            ++gone;
            EXPECT_EQ(r.out.find(line), std::string::npos) << path;
            // Entries are worked through in order: nothing gone after one that stayed.
            EXPECT_EQ(partly + untouched, 0) << path;
            continue;
        }
        const std::string now = test::read_file(path);
        if (now == original && r.out.find(line + "not touched\r\n") != std::string::npos) {
            ++untouched;
        } else {
            EXPECT_NE(r.out.find(line + "partly overwritten, name kept\r\n"), std::string::npos) << path;
            EXPECT_EQ(now.size(), original.size()) << path;
            EXPECT_EQ(untouched, 0) << path;
            ++partly;
        }
    }
    EXPECT_GT(gone, 0);
    EXPECT_GT(untouched, 0);
    EXPECT_LE(partly, 1);
    EXPECT_EQ(gone + partly + untouched, FILES);
    EXPECT_TRUE(progress_erased_before(r.out, std::to_string(gone) + " entries securely deleted.\r\n")) << r.out;
}

TEST(ConsoleInterrupt, ASecondSignalEndsTheProcessAtOnce) {
    test::TempDir dir;
    test::write_file(dir / "big.bin", std::string(96 * MIB, 'L'));
    test::TerminalSession session = confirmed("en");
    session.signal_after = PROGRESS_EN;
    // Both arrive while the program is stopped, so that it cannot finish its
    // stop between the two however the scheduler runs this test; they are
    // then handled in the order of their numbers, SIGINT first. Two different
    // ones: two of the same signal pending at once would arrive as one.
    session.signals = {{0, SIGSTOP}, {0, SIGINT}, {0, SIGTERM}, {0, SIGCONT}};
    const auto r = test::run_in_terminal(test::quelm_exe(), slowed_run(dir, {"big.bin"}, "en"), session);
    // Ended by the signal: after one request the program always ends with a
    // report and status 1.
    EXPECT_EQ(r.status, -1) << r.out;
    EXPECT_TRUE(fs::exists(dir / "big.bin"));
}

TEST(ConsoleProgress, NothingOfItReachesStandardErrorOnAPipe) {
    test::TempDir dir;
    test::write_file(dir / "big.bin", std::string(64 * MIB, 'L'));
    // The terminal stays on standard input and output; standard error goes to a file.
    test::ChildRun run = slowed_run(dir, {"-c", "exec \"$0\" big.bin 2>err.txt", test::quelm_exe().string()}, "en");
    const auto r = test::run_in_terminal("/bin/sh", run, confirmed("en"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    EXPECT_EQ(test::read_file(dir / "err.txt"), "");
    const std::string tail =
        "to delete: yes\r\n1 entries securely deleted.\r\n" + test::journal_report_line(dir.path(), "\r\n");
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(ConsoleReport, ALeftoverUnderARandomNameIsNamedInBothLanguages) {
    for (const char* lang : {"en", "de"}) {
        test::TempDir dir;
        fs::create_directory(dir / "t");
        test::write_file(dir / "t" / "a.txt", "content");
        test::ChildRun run;
        run.args = {"t/a.txt"};
        run.cwd = dir.path();
        run.env = {{"QUELM_LANG", lang}};
        test::use_fault_shim(run, "unlink");
        const auto r = test::run_in_terminal(test::quelm_exe(), run, confirmed(lang));
        EXPECT_EQ(r.status, 1) << lang << "\n" << r.out;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "t")) left.push_back(e.path().filename().string());
        ASSERT_EQ(left.size(), 1u) << lang;
        EXPECT_NE(left[0], "a.txt") << lang;
        const bool german = std::string(lang) == "de";
        const std::string prefix =
            (german ? "  NICHT gel\u00f6scht: " : "  NOT deleted: ") + (dir / "t" / "a.txt").string() + " \u2013 ";
        // The reason of the failed step sits between the path and the name.
        const std::size_t start = r.out.find(prefix);
        ASSERT_NE(start, std::string::npos) << lang << "\n" << r.out;
        const std::size_t end = r.out.find("\r\n", start);
        const std::string got = r.out.substr(start, end + 2 - start);
        const std::string tail = std::string(german ? " (verbleibt als " : " (left as ") + left[0] + ")\r\n";
        ASSERT_GT(got.size(), tail.size()) << got;
        EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
        EXPECT_NE(got.find("(os error 5)"), std::string::npos) << got;
    }
}

TEST(ConsoleOutput, AListingThatCannotBeWrittenIsAnErrorAndNothingIsAsked) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    const Case cases[] = {{"dry run", {"--dry-run", "victim.txt"}}, {"review", {"victim.txt"}}};
    for (const Case& c : cases) {
        test::TempDir dir;
        test::write_file(dir / "victim.txt", "secret");
        // Standard input and error are the terminal: the confirmation could be asked.
        std::string command = "exec \"$0\"";
        for (const std::string& a : c.args) command += " " + a;
        command += " >/dev/full";
        test::ChildRun run;
        run.args = {"-c", command, test::quelm_exe().string()};
        run.cwd = dir.path();
        run.env = {{"QUELM_LANG", "en"}};
        test::TerminalSession session;
        session.wait_for = "to delete: ";  // never appears: the session ends with the program
        session.typed = "yes\n";
        const auto r = test::run_in_terminal("/bin/sh", run, session);
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.out;
        EXPECT_NE(r.out.find("Output could not be written: "), std::string::npos) << c.label << "\n" << r.out;
        EXPECT_EQ(r.out.find("to delete"), std::string::npos) << c.label << "\n" << r.out;
        EXPECT_EQ(test::read_file(dir / "victim.txt"), "secret") << c.label;
    }
}

}  // namespace
}  // namespace quelm
