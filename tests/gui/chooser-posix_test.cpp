// The Linux chooser's fall-back tools: how zenity and kdialog are started
// and how their answers are read. No session bus here, so no portal answers.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/chooser.h"
#include "gui/texts.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// A stand-in tool: records its arguments (one per NUL) and prints the names
// listed in paths.bin (one per NUL) joined by the separator zenity is given
// (--separator=…), or by line breaks; then exits with the status in status.
constexpr std::string_view FAKE_TOOL = R"sh(#!/bin/bash
here=${0%/*}
printf '%s\0' "$@" >"$here/args.bin"
separator=$'\n'
for a in "$@"; do
  case $a in --separator=*) separator=${a#--separator=} ;; esac
done
mapfile -d '' paths <"$here/paths.bin"
out=
for ((i = 0; i < ${#paths[@]}; i++)); do
  ((i)) && out+=$separator
  out+=${paths[i]}
done
printf '%s\n' "$out"
exit "$(<"$here/status")"
)sh";

// Fixture for driving the real chooser backend against scripts named zenity or kdialog. A test
// installs the tool, sets its answer, then asks for a backend and calls choose(); the script
// writes down its arguments, which args() reads back afterwards. Paths, exit status and arguments
// pass through files in the bin directory, and those files are shared by both tool names, so an
// answer holds until the next answer().
class ToolChooser : public ::testing::Test {
protected:
    // PATH names only the bin directory, so a tool is found there only once install() has put it
    // in. The script still runs under this PATH because it gives bash by absolute path and uses
    // nothing but shell builtins.
    ToolChooser()
        : bus("DBUS_SESSION_BUS_ADDRESS", nullptr),
          runtime("XDG_RUNTIME_DIR", test::utf8(dir / "runtime").c_str()),
          path("PATH", test::utf8(dir / "bin").c_str()),
          desktop("XDG_CURRENT_DESKTOP", nullptr),
          home("HOME", "/home/someone") {
        fs::create_directories(dir / "runtime");
        fs::create_directories(dir / "bin");
    }
    void install(const char* name) {
        test::write_file(dir / "bin" / name, FAKE_TOOL);
        // The script has to be executable to be started; owner_all replaces the mode the file was
        // created with.
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }
    void answer(const std::vector<std::string>& names, int status) {
        std::string list;
        // The char '\0' adds one real NUL, where the literal "\0" would add nothing. {"a", "b"}
        // becomes four bytes: a, NUL, b, NUL. NUL can stand between names because no path can
        // contain it.
        for (const std::string& name : names) list += name + '\0';
        test::write_file(dir / "bin" / "paths.bin", list);
        test::write_file(dir / "bin" / "status", std::to_string(status));
    }
    // Gives the arguments of the latest run only, since the script overwrites args.bin each time
    // it starts.
    std::vector<std::string> args() {
        std::vector<std::string> out;
        const std::string all = test::read_file(dir / "bin" / "args.bin");
        for (std::size_t at = 0; at < all.size();) {
            // Relies on the NUL that the script writes after every argument. Without the last one,
            // find() would give npos, and npos + 1 wraps to 0, starting the loop over.
            std::size_t end = all.find('\0', at);
            out.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    bool has_arg(const std::string& arg) {
        for (const std::string& a : args())
            if (a == arg) return true;
        return false;
    }
    // Creates the file as well as naming it, because the backend reports an error for names that
    // do not exist.
    std::string file(const std::string& name) {
        test::write_file(dir / name, "x");
        return test::utf8(dir / name);
    }

    // Must stay declared before the environment members: members are initialised in declaration
    // order, and the values for runtime and path are built from dir.
    test::TempDir dir;
    test::ScopedEnv bus, runtime, path, desktop, home;
};

TEST_F(ToolChooser, NoneWithoutAToolOrAPortal) {
    EXPECT_FALSE(system_chooser_backend(0)->available());
}

TEST_F(ToolChooser, ZenityGivesEveryNameExactlyWhateverItHolds) {
    install("zenity");
    // The second name holds both a line break and a pipe, so splitting at either would give more
    // than four paths.
    const std::vector<std::string> names = {file("plain.txt"), file("two\nlines|pipe"), file("-dash"),
                                            file("$(touch pwned)")};
    answer(names, 0);
    auto backend = system_chooser_backend(0);
    ASSERT_TRUE(backend->available());
    Chosen chosen = backend->choose(ChooseWhat::Files);
    EXPECT_EQ(chosen.error, "");
    ASSERT_EQ(chosen.paths.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(chosen.paths[i], names[i]);
    EXPECT_TRUE(has_arg("--file-selection"));
    EXPECT_TRUE(has_arg("--multiple"));
    EXPECT_FALSE(has_arg("--directory"));
    EXPECT_FALSE(fs::exists(dir / "bin" / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // The same backend is asked again; the second run replaces args.bin, so the checks below see
    // the folder call alone.
    answer({test::utf8(dir.path())}, 0);
    chosen = backend->choose(ChooseWhat::Folder);
    ASSERT_EQ(chosen.paths, std::vector<std::string>{test::utf8(dir.path())});
    EXPECT_TRUE(has_arg("--directory"));
    EXPECT_FALSE(has_arg("--multiple"));
}

TEST_F(ToolChooser, KdialogOnKdeOneNamePerLine) {
    install("zenity");
    install("kdialog");
    // Replaces the fixture's desktop value for this test and is set before the backend is made.
    // Both tools are installed, so the arguments checked below show that kdialog was the one
    // started.
    test::ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
    const std::vector<std::string> names = {file("a b.txt"), file("c.txt")};
    answer(names, 0);
    auto backend = system_chooser_backend(0);
    ASSERT_TRUE(backend->available());
    Chosen chosen = backend->choose(ChooseWhat::Files);
    EXPECT_EQ(chosen.error, "");
    EXPECT_EQ(chosen.paths, names);
    // Compared whole, so order counts too. The start folder is the fixture's HOME, and with no
    // --separator= argument the script puts each name on its own line.
    const std::vector<std::string> expected = {"--title", std::string(gui_text::CHOOSE_FILES_TITLE.pick()),
                                               "--getopenfilename", "/home/someone", "--multiple",
                                               "--separate-output"};
    EXPECT_EQ(args(), expected);

    // Only the arguments matter here, as paths.bin still lists the two files from above.
    chosen = backend->choose(ChooseWhat::Folder);
    EXPECT_TRUE(has_arg("--getexistingdirectory"));
    EXPECT_FALSE(has_arg("--multiple"));
}

TEST_F(ToolChooser, AnswersThatCannotBeTrustedGiveNothing) {
    struct Row {
        const char* tool;
        int status;
        bool line_break_name;  // a real name with a line break (kdialog cannot tell it apart)
        bool missing;          // the tool names something that is not there
        // Whether an error text is expected; a cancelled chooser gives neither paths nor an error.
        bool error;
    };
    const Row rows[] = {
        {"zenity", 1, false, false, false},   // cancelled
        {"zenity", 5, false, false, true},    // failed
        {"zenity", 0, false, true, true},     // names what does not exist
        {"kdialog", 1, false, false, false},  // cancelled
        {"kdialog", 0, true, false, true},
        {"kdialog", 0, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.tool << " status " << row.status << " line break "
                                        << row.line_break_name << " missing " << row.missing);
        // Leaves only this row's tool to be found. Removing a file that is not there is no error,
        // so the first row passes through as well.
        fs::remove(dir / "bin" / "zenity");
        fs::remove(dir / "bin" / "kdialog");
        install(row.tool);
        // Every row also lists a good file, so a backend that kept the valid part of a bad answer
        // would fail the check for empty paths.
        std::vector<std::string> names = {file("ok.txt")};
        // The file exists, but on kdialog's output it reads as two lines, a path ending in "one"
        // and a bare "two", and neither of those was created.
        if (row.line_break_name) names.push_back(file("one\ntwo"));
        if (row.missing) names.push_back(test::utf8(dir / "not-there"));
        answer(names, row.status);
        auto backend = system_chooser_backend(0);
        ASSERT_TRUE(backend->available());
        Chosen chosen = backend->choose(ChooseWhat::Files);
        EXPECT_TRUE(chosen.paths.empty()) << "nothing is taken from a doubtful answer";
        EXPECT_EQ(!chosen.error.empty(), row.error) << chosen.error;
    }
}

}  // namespace
}  // namespace quelm
