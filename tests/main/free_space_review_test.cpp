// The console's free-space mode through the program, on both targets: what
// it refuses before anything is written, and its review of a folder's volume
// with --dry-run or without an interactive confirmation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Runs the program as a child process with --free-space and checks its exit status, its output and
// the folder it was pointed at. Each test creates its own temporary folder, runs the program
// through free_space(), and afterwards lists the folder to show that no file was left there.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Pins the language to English, because the tests compare literal sentences. The null device is
// the default input, so a run that reads its input finds no answer there.
test::ChildResult free_space(std::vector<std::string> args, test::Input input = test::Input::NullDevice) {
    test::ChildRun run;
    run.args = std::move(args);
    run.env = {{"QUELM_LANG", "en"}};
    run.input = input;
    // Pipe and File both carry a valid "yes", so a refusal in those runs comes from the kind of
    // input and not from a missing answer.
    run.input_data = input == test::Input::NullDevice ? "" : "yes\n";
    return test::run_quelm(run);
}

TEST(FreeSpaceConsole, RefusedBeforeAnythingIsWritten) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string missing = (dir / "missing").string(), file = (dir / "file").string();
    const std::string folder = (dir / "folder").string();
    // A folder that cannot be used gives status 1 with the path and the reason, a wrong number of
    // folders gives status 2. The second row shows that --dry-run does not skip the folder check.
    const Row rows[] = {
        {{"--free-space", missing}, 1, "\u2717 Free space NOT overwritten: " + missing + " \u2013 does not exist\n"},
        {{"--free-space", file, "--dry-run"},
         1,
         "\u2717 Free space NOT overwritten: " + file + " \u2013 not a folder\n"},
        {{"--free-space"}, 2, "--free-space takes exactly one folder or drive\n"},
        {{"--free-space", folder, file}, 2, "--free-space takes exactly one folder or drive\n"},
    };
    for (const Row& row : rows) {
        const test::ChildResult r = free_space(row.args);
        // Joins the arguments into a label such as "[--free-space][/tmp/x/missing]" that tells
        // which row failed.
        std::string name;
        for (const std::string& a : row.args) name += "[" + a + "]";
        EXPECT_EQ(r.status, row.status) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, row.err) << name;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file", "folder"}));
    // names_in does not descend into subfolders, so the inside of the folder needs its own check.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(FreeSpaceConsole, TheReviewNamesTheVolumeAndWhatIsNotReachedAndWithoutConfirmationNothingIsWritten) {
    test::TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string folder = (dir / "folder").string();
    const test::ChildResult dry = free_space({"--dry-run", "--free-space", folder});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // Position 0 means the output starts with this text. The volume and the sizes differ between
    // machines, so only the fixed fragments are compared.
    EXPECT_EQ(dry.out.find("\nThe free space of "), 0u) << dry.out;
    EXPECT_NE(dry.out.find(" free space this user can overwrite\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("  \u2013 the unused ends of existing files' last blocks\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("\n(--dry-run: nothing written)\n"), std::string::npos) << dry.out;
    EXPECT_EQ(dry.out.find("to overwrite the free space"), std::string::npos) << "--dry-run asks nothing";

    // Piped or from a file, "yes" is no confirmation.
    for (test::Input input : {test::Input::Pipe, test::Input::File}) {
        const test::ChildResult r = free_space({"--free-space", folder}, input);
        // Unlike the dry run, which ends with 0, a run that stops for lack of confirmation reports
        // failure.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "No interactive input \u2013 aborting. (Confirmation is required.)\n");
        EXPECT_EQ(r.out.find("Free space overwritten"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace quelm
