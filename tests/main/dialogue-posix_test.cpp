// The confirmation dialogue at a real pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// The leading line break makes the empty line above the prompt; having none at the end keeps the
// answer on the same line.
const char* const ENGLISH_PROMPT = "\nType \u201cyes\u201d to delete: ";
const char* const GERMAN_PROMPT = "\nZum L\u00f6schen \u201eja\u201c eingeben: ";

// The text in typed is sent once the prompt shows, end_input ends the input after it, and confirms
// tells whether the file must then be gone.
struct Answer {
    const char* lang;
    const char* typed;
    bool end_input;
    bool confirms;
};

test::ChildResult answer_at_terminal(const test::TempDir& dir, const Answer& a) {
    test::ChildRun run;
    run.args = {"victim.txt"};
    // The relative name victim.txt is looked up here, so the run finds the file of this test's own
    // directory.
    run.cwd = dir.path();
    run.env = {{"QUELM_LANG", a.lang}};
    test::TerminalSession session;
    // The terminal shows line breaks as CR LF.
    std::string prompt = std::string(a.lang) == "de" ? GERMAN_PROMPT : ENGLISH_PROMPT;
    // The prompt already begins with the LF, so only the CR before it has to be added.
    session.wait_for = "\r" + prompt;
    session.typed = a.typed;
    session.end_input = a.end_input;
    return test::run_in_terminal(test::quelm_exe(), run, session);
}

TEST(ConsoleDialogue, OnlyTheExactWordOfTheLanguageConfirms) {
    const Answer answers[] = {
        {"en", " yes \n", false, true}, {"en", "\tyes\u3000\n", false, true},
        {"en", "yes", true, true},  // end of input after the word
        {"en", "Yes\n", false, false},  {"en", "YES\n", false, false},
        {"en", "y\n", false, false},    {"en", "yes please\n", false, false},
        {"en", "ja\n", false, false},   {"en", "\n", false, false},
        {"en", "", true, false},  // end of input at once
        {"de", "ja\n", false, true},    {"de", "  ja\n", false, true},
        {"de", "yes\n", false, false},  {"de", "Ja\n", false, false},
        {"de", "", true, false},
    };
    for (const Answer& a : answers) {
        // A fresh directory and file for each answer, since a confirming one deletes the file.
        test::TempDir dir;
        test::write_file(dir / "victim.txt", "secret");
        auto r = answer_at_terminal(dir, a);
        const std::string label = std::string(a.lang) + " [" + a.typed + "]" + (a.end_input ? "+EOF" : "");
        const bool german = std::string(a.lang) == "de";
        if (a.confirms) {
            EXPECT_EQ(r.status, 0) << label << "\n" << r.out;
            EXPECT_NE(
                r.out.find(german ? "1 Eintr\u00e4ge sicher gel\u00f6scht.\r\n" : "1 entries securely deleted.\r\n"),
                std::string::npos)
                << label << "\n"
                << r.out;
            EXPECT_FALSE(fs::exists(dir / "victim.txt")) << label;
        } else {
            EXPECT_EQ(r.status, 1) << label << "\n" << r.out;
            EXPECT_NE(r.out.find(german ? "Abgebrochen. Nichts gel\u00f6scht.\r\n" : "Cancelled. Nothing deleted.\r\n"),
                      std::string::npos)
                << label << "\n"
                << r.out;
            // The 6 bytes are the length of "secret". file_size throws when the file is missing,
            // so a deletion in spite of the refusal fails here too.
            EXPECT_EQ(fs::file_size(dir / "victim.txt"), 6u) << label;
        }
    }
}

TEST(ConsoleDialogue, PromptStaysOnItsLineAfterTheCounts) {
    test::TempDir dir;
    test::write_file(dir / "victim.txt", "secret");
    // The final "no" in the expected text is the terminal's echo of this answer. There, 6 B is the
    // length of "secret", and the second \r\n is the prompt's own leading line break.
    auto r = answer_at_terminal(dir, {"en", "no\n", false, false});
    // The counts line, an empty line, then the prompt without a line break before the answer.
    EXPECT_NE(
        r.out.find("1 file(s), 0 folder(s), 0 link(s), 6 B to overwrite.\r\n\r\nType \u201cyes\u201d to delete: no"),
        std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace quelm
