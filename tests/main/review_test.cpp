// The console review of the built program over real fixture trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/fs.h"
#include "os/path.h"
#include "plan/on_disk.h"
#include "plan/plan.h"
#include "support/child.h"
#include "support/look_alike_names.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// A path as the plan shows it: Windows plans hold the verbatim form.
std::string shown(const fs::path& path) {
    // On POSIX the path is returned unchanged. On Windows the verbatim prefix goes in front, so
    // C:\t\a.txt is expected as \\?\C:\t\a.txt.
    std::string text = test::utf8(path);
    return os::SEPARATOR == '\\' ? "\\\\?\\" + text : text;
}

// Describes a run without starting it, so a test can still add a home folder or input before
// handing it to run_quelm. QUELM_LANG is set for every run because the tests compare exact
// wording, which must not depend on the language of the machine.
test::ChildRun review(const fs::path& cwd, std::vector<std::string> args, const char* lang = "en") {
    test::ChildRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    run.env = {{"QUELM_LANG", lang}};
    return run;
}

// Splits at line breaks and drops them. An empty line in the middle is kept, while a break at the
// very end adds no empty item: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines at all,
// so a line count of zero means nothing was written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break still counts. Here end becomes the text size, start
        // then moves one past it and the loop ends.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class ConsoleReview : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "tree" / "sub");
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "other");
        // The sizes 5, 0 and 7 differ so that the byte total in the summary shows which files were
        // counted.
        test::write_file(dir_ / "tree" / "a.txt", "12345");
        test::write_file(dir_ / "tree" / "sub" / "b.txt", "");
        test::write_file(dir_ / "tree" / "h.txt", "linked!");
        // The second name lies outside the tree, so deleting the tree would leave the content of
        // h.txt reachable. That is what makes h.txt count as hard linked.
        fs::create_hard_link(dir_ / "tree" / "h.txt", dir_ / "other" / "h2.txt");
    }

    // Works on its own copy of the run and returns it, so calls can be nested around review().
    // Pointing the child at the fixture's home folder makes that folder the protected one,
    // whatever account runs the tests.
    test::ChildRun with_home(test::ChildRun run) {
        // Only the variable the platform reads: under Wine, HOME set to a
        // Windows path would become the child's Unix home folder.
        run.env.emplace_back(os::SEPARATOR == '\\' ? "USERPROFILE" : "HOME", (dir_ / "home").string());
        return run;
    }

    void expect_tree_untouched() {
        EXPECT_TRUE(fs::exists(dir_ / "tree" / "a.txt"));
        EXPECT_TRUE(fs::exists(dir_ / "tree" / "sub" / "b.txt"));
        EXPECT_EQ(fs::file_size(dir_ / "tree" / "h.txt"), 7u);
        // std::filesystem reports 1 under mingw; the platform probe tells the truth.
        auto other = os::real_fs().probe(os::PathString((dir_ / "other" / "h2.txt").native()));
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(other->link_count, 2u);
        EXPECT_EQ(fs::file_size(dir_ / "tree" / "a.txt"), 5u);
    }

    test::TempDir dir_;
};

// The same review in each language, the option before or after the paths.
TEST_F(ConsoleReview, DryRunListsRefusalsEntriesCountsAndHardLinks) {
    struct Row {
        const char* lang;
        std::vector<std::string> args;
        const char* not_touched;
        const char* missing;
        const char* heading;
        const char* counts;
        const char* hard_links;
        const char* nothing_deleted;
    };
    const std::string home = (dir_ / "home").string();
    const Row rows[] = {
        {"en",
         {"--dry-run", "tree", "missing", home},
         "\u2717 NOT touched: ",
         "does not exist",
         "The following will be PERMANENTLY deleted:",
         "3 file(s), 2 folder(s), 0 link(s), 5 B to overwrite.",
         "1 file(s) with hard links: only the name is removed.",
         "(--dry-run: nothing deleted)"},
        {"de",
         {"tree", "--dry-run", "missing", home},
         "\u2717 NICHT angefasst: ",
         "existiert nicht",
         "Folgendes wird ENDG\u00dcLTIG gel\u00f6scht:",
         "3 Datei(en), 2 Ordner, 0 Link(s), 5 B zu \u00fcberschreiben.",
         "1 Datei(en) mit Hardlinks: nur der Name wird entfernt.",
         "(--dry-run: nichts gel\u00f6scht)"},
    };

    // Files first, in the order the folder lists them (which the file system
    // decides: the plan of the same tree tells it), then folders deepest first.
    const Plan plan = test::plan_on_disk({test::path_string(dir_ / "tree")});
    std::vector<std::string> planned;
    for (const PlanEntry& entry : plan.entries) planned.push_back("  " + os::to_display(entry.path));
    ASSERT_EQ(planned.size(), 5u);
    const std::vector<std::string> files = {"  " + shown(dir_ / "tree" / "a.txt"), "  " + shown(dir_ / "tree" / "h.txt"),
                                            "  " + shown(dir_ / "tree" / "sub" / "b.txt")};
    EXPECT_TRUE(std::is_permutation(planned.begin(), planned.begin() + 3, files.begin(), files.end()));
    EXPECT_EQ(planned[3], "  " + shown(dir_ / "tree" / "sub"));
    EXPECT_EQ(planned[4], "  " + shown(dir_ / "tree"));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.lang);
        auto r = test::run_quelm(with_home(review(dir_.path(), row.args, row.lang)));
        EXPECT_EQ(r.status, 0) << r.err;

        // The refusals in plan order: a protected path is refused as it is
        // accepted, a missing one only when the accepted targets are expanded.
        std::vector<std::string> err = lines_of(r.err);
        ASSERT_EQ(err.size(), 2u) << r.err;
        EXPECT_EQ(err[0].rfind(row.not_touched + shown(dir_ / "home") + " \u2013 ", 0), 0u) << err[0];
        EXPECT_EQ(err[1], row.not_touched + shown(dir_ / "missing") + " \u2013 " + row.missing);

        const std::vector<std::string> out = lines_of(r.out);
        ASSERT_EQ(out.size(), 11u) << r.out;
        EXPECT_EQ(out[0], "");
        EXPECT_EQ(out[1], row.heading);
        EXPECT_EQ(std::vector<std::string>(out.begin() + 2, out.begin() + 7), planned);
        EXPECT_EQ(out[7], "");
        EXPECT_EQ(out[8], row.counts);
        EXPECT_EQ(out[9], row.hard_links);
        EXPECT_EQ(out[10], row.nothing_deleted);
        expect_tree_untouched();
    }
}

// When every target is refused the run ends with status 1 and an empty standard output, with or
// without --dry-run. The offered "yes" must make no difference.
TEST_F(ConsoleReview, NothingToDelete) {
    for (bool dry : {true, false}) {
        std::vector<std::string> args = {"missing", (dir_ / "home").string()};
        if (dry) args.push_back("--dry-run");
        test::ChildRun run = with_home(review(dir_.path(), args));
        run.input = test::Input::File;
        run.input_data = "yes\n";
        auto r = test::run_quelm(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines_of(r.err);
        // One refusal for each of the two targets, then the closing message.
        ASSERT_EQ(err.size(), 3u) << r.err;
        EXPECT_EQ(err[2], "Nothing to delete.");
    }
}

// Even the right word must not confirm a deletion when it comes from a file or a pipe. The null
// device covers input that ends at once.
TEST_F(ConsoleReview, NonInteractiveInputNeverConfirms) {
    struct Row {
        test::Input input;
        const char* lang;
        const char* data;
        const char* text;
    };
    const Row rows[] = {
        {test::Input::File, "en", "yes\n", "No interactive input \u2013 aborting. (Confirmation is required.)\n"},
        {test::Input::Pipe, "en", "yes\n", "No interactive input \u2013 aborting. (Confirmation is required.)\n"},
        {test::Input::NullDevice, "en", "", "No interactive input \u2013 aborting. (Confirmation is required.)\n"},
        {test::Input::Pipe, "de", "ja\n",
         "Keine interaktive Eingabe \u2013 Abbruch. (Best\u00e4tigung ist Pflicht.)\n"},
    };
    for (const Row& row : rows) {
        test::ChildRun run = with_home(review(dir_.path(), {"tree"}, row.lang));
        run.input = row.input;
        run.input_data = row.data;
        auto r = test::run_quelm(run);
        EXPECT_EQ(r.status, 1) << row.data;
        EXPECT_EQ(r.err, row.text);
        // Standard output is not required to be empty, so the test looks for the opening quotation
        // marks of English and German instead and takes either as the sign of a prompt.
        EXPECT_EQ(r.out.find("\u201c"), std::string::npos) << "no prompt expected";
        EXPECT_EQ(r.out.find("\u201e"), std::string::npos) << "no prompt expected";
        // Checked after each row, so a deletion is reported for the input that caused it and not
        // for a later one.
        expect_tree_untouched();
    }
}

TEST(ConsoleReviewListing, FortyEntriesOneByOneFortyOneBySelectedTargets) {
    test::TempDir dir;
    fs::create_directories(dir / "forty");
    fs::create_directories(dir / "many");
    // 39 files plus their folder make 40 entries, the largest plan this test expects to see listed
    // one by one.
    for (int i = 0; i < 39; ++i) test::write_file(dir / "forty" / ("f" + std::to_string(i)), "x");
    // 40 files, their folder and single.txt make 42 entries, which are expected to shrink to the
    // two selected targets.
    for (int i = 0; i < 40; ++i) test::write_file(dir / "many" / ("f" + std::to_string(i)), "xy");
    test::write_file(dir / "single.txt", "abc");

    auto forty = test::run_quelm(review(dir.path(), {"--dry-run", "forty"}));
    EXPECT_EQ(forty.status, 0);
    std::vector<std::string> out = lines_of(forty.out);
    // Two lines before the entries and three after: a blank, the counts and the dry-run note.
    // There is no hard link note, as no file here has a second name.
    ASSERT_EQ(out.size(), 2u + 40u + 3u) << forty.out;
    // Index 41 is the last of the 40 entries, which start at index 2. The folder comes after its
    // files.
    EXPECT_EQ(out[41], "  " + shown(dir / "forty"));
    EXPECT_EQ(out[43], "39 file(s), 1 folder(s), 0 link(s), 39 B to overwrite.");
    EXPECT_EQ(forty.out.find("(incl. contents)"), std::string::npos);

    for (const char* lang : {"en", "de"}) {
        auto many = test::run_quelm(review(dir.path(), {"--dry-run", "single.txt", "many"}, lang));
        EXPECT_EQ(many.status, 0);
        out = lines_of(many.out);
        ASSERT_EQ(out.size(), 2u + 2u + 3u) << many.out;
        // In the short listing the suffix follows every target, even single.txt, which is a plain
        // file.
        const std::string suffix = std::string(lang) == "en" ? "  (incl. contents)" : "  (inkl. Inhalt)";
        EXPECT_EQ(out[2], "  " + shown(dir / "single.txt") + suffix);
        EXPECT_EQ(out[3], "  " + shown(dir / "many") + suffix);
    }
    // Shortening the list must not change the totals: 40 files of 2 bytes and one of 3 give 83 B.
    // Index 5 follows two head lines, two targets and a blank.
    EXPECT_EQ(lines_of(test::run_quelm(review(dir.path(), {"--dry-run", "single.txt", "many"})).out)[5],
              "41 file(s), 1 folder(s), 0 link(s), 83 B to overwrite.");
}

// Names with control characters cannot forge or erase lines of the review:
// on both streams each is shown escaped, and every line is one quelm wrote.
TEST(ConsoleReviewNames, ControlCharactersShowEscapedOnBothStreams) {
    struct Name {
        std::string raw;
        std::string shown;
        bool windows_allows;  // Windows refuses the characters 1 to 31 in a name
    };
    const Name names[] = {
        {"esc\x1b[1A\x1b[2K.txt", "esc\\x1b[1A\\x1b[2K.txt", false},
        {"lf\n\u2717 NOT touched: x \u2013 forged", "lf\\n\u2717 NOT touched: x \u2013 forged", false},
        {"cr\rover", "cr\\rover", false},
        {"tab\tname", "tab\\tname", false},
        {"del\x7f", "del\\x7f", true},
        {"c1\u009b2J", "c1\\u{009B}2J", true},
    };
    const bool windows = os::SEPARATOR == '\\';
    test::TempDir dir;
    fs::create_directories(dir / "tree");
    std::vector<std::string> expected_out;
    std::vector<std::string> args = {"--dry-run", "tree"};
    std::vector<std::string> expected_err;
    for (const Name& name : names) {
        args.push_back("missing-" + name.raw);
        // Windows calls such a name invalid rather than missing.
        const std::string reason =
            windows && !name.windows_allows ? os::OsError::from_code(123).display() : "does not exist";
        expected_err.push_back("\u2717 NOT touched: " + shown(dir.path()) + (windows ? "\\" : "/") + "missing-" +
                               name.shown + " \u2013 " + reason);
        if (windows && !name.windows_allows) continue;
        test::write_file(dir / "tree" / test::path_from_utf8(name.raw), "x");
        expected_out.push_back("  " + shown(dir / "tree") + (windows ? "\\" : "/") + name.shown);
    }
    auto r = test::run_quelm(review(dir.path(), args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.err), expected_err);
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), expected_out.size() + 6u) << r.out;
    std::vector<std::string> listed(out.begin() + 2, out.begin() + 2 + expected_out.size());
    std::sort(listed.begin(), listed.end());
    std::sort(expected_out.begin(), expected_out.end());
    EXPECT_EQ(listed, expected_out);
    EXPECT_EQ(out[2 + expected_out.size()], "  " + shown(dir / "tree"));
    for (const std::string& text : {r.out, r.err}) {
        for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
        EXPECT_EQ(text.find("\x7f"), std::string::npos);
        EXPECT_EQ(text.find("\u009b"), std::string::npos);
    }
}

// Names that renderers show alike, as the program prints them: each as the
// table has it, so the two of a pair differ, and nothing invisible reaches
// the stream. (Under Wine, bytes that are no UTF-8 arrive as U+FFFD already;
// Windows cannot hold control characters or trailing blanks in a name.)
TEST(ConsoleReviewNames, LookAlikeNamesPrintApart) {
    const bool windows = os::SEPARATOR == '\\';
    test::TempDir dir;
    std::vector<std::string> args = {"--dry-run"};
    std::vector<std::string> expected;
    int n = 0;
    for (const test::LookAlikePair& pair : test::look_alike_pairs()) {
        if (windows && !(pair.a.on_windows && pair.b.on_windows)) continue;
        const std::string folder = "p" + std::to_string(n++);
        fs::create_directories(dir / folder);
        for (const test::ShownName* name : {&pair.a, &pair.b}) {
            test::write_file(dir / folder / test::path_from_utf8(name->raw), "x");
            args.push_back(folder + (windows ? "\\" : "/") + name->raw);
            expected.push_back(shown(dir / folder) + (windows ? "\\" : "/") + name->console);
        }
    }
    ASSERT_GT(expected.size(), 40u) << "the listing shows the selected paths";
    auto r = test::run_quelm(review(dir.path(), args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> listed;
    for (const std::string& line : lines_of(r.out)) {
        const std::string suffix = "  (incl. contents)";
        if (line.size() > suffix.size() + 2 && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            listed.push_back(line.substr(2, line.size() - suffix.size() - 2));
    }
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(test::holds_invisible(r.out));
}

}  // namespace
}  // namespace quelm
