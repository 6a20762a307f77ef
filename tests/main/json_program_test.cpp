// The plan and the report as JSON Lines, and the run confirmed by the plan's
// digest, through the built program over real fixture trees.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/fs.h"
#include "os/path.h"
#include "support/child.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "support/posix/fault_shim.h"
#endif

namespace quelm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A path as the plan holds it: Windows plans hold the verbatim form.
os::PathString planned(const fs::path& path) {
    const os::PathString native = path.native();
    return os::SEPARATOR == '\\' ? os::PathString(os::from_utf8("\\\\?\\")) + native : native;
}

// Every line of `out` as a JSON object; a line that is none fails the test.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> objects;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
        EXPECT_TRUE(object.is_object() && object.contains("type")) << "not a JSON object: " << line;
        if (object.is_object()) objects.push_back(std::move(object));
    }
    return objects;
}

std::vector<Json> of_type(const std::vector<Json>& objects, const std::string& type) {
    std::vector<Json> found;
    for (const Json& object : objects)
        if (object.value("type", "") == type) found.push_back(object);
    return found;
}

// The last object: the plan's or the report's counts. An empty object when there is none.
Json last_of(const std::vector<Json>& objects) {
    if (objects.empty()) {
        ADD_FAILURE() << "no JSON objects";
        return Json::object();
    }
    return objects.back();
}

// The exact path a script recovers: the text, or where the text cannot carry
// it, the native units in `path_bytes`.
os::PathString exact_path(const Json& object, const std::string& field = "path") {
    if (!object.contains(field + "_bytes")) return os::from_utf8(object.at(field).get<std::string>());
    const std::string hex = object.at(field + "_bytes").get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    os::PathString path;
    for (std::size_t i = 0; i + sizeof(os::PathChar) <= bytes.size(); i += sizeof(os::PathChar)) {
        unsigned value = 0;
        for (std::size_t b = 0; b < sizeof(os::PathChar); ++b)
            value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        path += static_cast<os::PathChar>(value);
    }
    return path;
}

test::ChildRun quelm_args(std::vector<std::string> args, test::Input input = test::Input::NullDevice) {
    test::ChildRun run;
    run.args = std::move(args);
    run.env = {{"QUELM_LANG", "en"}};
    run.input = input;
    return run;
}

// The digest of the plan of `targets`, as `--dry-run --json` tells it.
std::string digest_of(const std::vector<std::string>& targets) {
    std::vector<std::string> args = {"--dry-run", "--json"};
    args.insert(args.end(), targets.begin(), targets.end());
    const test::ChildResult r = test::run_quelm(quelm_args(args));
    const std::vector<Json> plans = of_type(json_lines(r.out), "plan");
    if (plans.size() != 1) {
        ADD_FAILURE() << "no plan object: " << r.out << r.err;
        return "";
    }
    return plans.front().value("digest", "");
}

// Every path below `top` (itself included), as the native strings on disk.
std::set<os::PathString> tree_of(const fs::path& top) {
    std::set<os::PathString> paths;
    if (!fs::exists(fs::symlink_status(top))) return paths;
    paths.insert(top.native());
    if (!fs::is_directory(fs::symlink_status(top))) return paths;
    for (const auto& item : fs::recursive_directory_iterator(top)) paths.insert(item.path().native());
    return paths;
}

#ifndef _WIN32
// The objects of what a terminal showed: standard error's lines (a prompt,
// the progress line) share its rows, so each object is taken from its brace.
std::vector<Json> objects_at_terminal(const std::string& out) {
    std::string objects_text;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        const std::size_t brace = line.find('{');
        if (brace == std::string::npos) continue;
        std::string object = line.substr(brace);
        if (!object.empty() && object.back() == '\r') object.pop_back();
        objects_text += object + "\n";
    }
    return json_lines(objects_text);
}
#endif

class JsonProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree() / "sub");
        fs::create_directories(dir_ / "outside");
        test::write_file(tree() / "plain.txt", "12345");
        test::write_file(tree() / "sub" / "inner.txt", "inner");
        test::write_file(dir_ / "outside" / "keep.txt", "keep");
    }
    fs::path tree() const { return dir_ / "tree"; }
    std::string target() const { return test::utf8(tree()); }

    test::TempDir dir_;
};

TEST_F(JsonProgram, DryRunListsAMixedTreeWithExactPathsAndNothingElse) {
    // Names a human listing escapes, and names only one platform has.
    std::vector<std::string> names = {"zero\u200bwidth.txt", "rtl\u202eevil.txt", "caf\u00e9.txt"};
    fs::create_hard_link(tree() / "plain.txt", dir_ / "outside" / "second-name.txt");
    for (const std::string& name : names) test::write_file(tree() / name, "x");
    std::map<os::PathString, std::string> kinds = {
        {planned(tree()), "folder"},
        {planned(tree() / "sub"), "folder"},
        {planned(tree() / "plain.txt"), "file"},
        {planned(tree() / "sub" / "inner.txt"), "file"},
    };
    for (const std::string& name : names) kinds[planned(tree() / name)] = "file";
#ifndef _WIN32
    const std::string odd_names[] = {"bad\xff\xfe.txt", "new\nline", "tab\tand\x1b[31mred", " edge blank ",
                                     "quote\"back\\slash"};
    for (const std::string& name : odd_names) {
        test::write_file(tree() / name, "odd");
        kinds[planned(tree() / name)] = "file";
    }
    fs::create_symlink(dir_ / "outside" / "keep.txt", tree() / "link");
    kinds[planned(tree() / "link")] = "link";
    ASSERT_EQ(::mkfifo((tree() / "fifo").c_str(), 0600), 0);
    kinds[planned(tree() / "fifo")] = "link";  // a name only: never opened
#endif
    const fs::path missing = dir_ / "missing";

    const auto r = test::run_quelm(quelm_args({"--dry-run", "--json", target(), test::utf8(missing)}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> objects = json_lines(r.out);
    std::map<os::PathString, std::string> listed;
    for (const Json& entry : of_type(objects, "entry")) {
        const os::PathString path = exact_path(entry);
        EXPECT_TRUE(listed.emplace(path, entry.value("kind", "")).second) << entry.dump();
        if (path == planned(tree() / "plain.txt")) {
            EXPECT_EQ(entry.value("size", 0), 5) << entry.dump();
            // The name outside the plan keeps the content.
            EXPECT_EQ(entry.value("content", ""), "name_only") << entry.dump();
        } else if (entry.value("kind", "") == "file") {
            EXPECT_EQ(entry.value("content", ""), "overwrite") << entry.dump();
        } else {
            EXPECT_EQ(entry.value("content", ""), "none") << entry.dump();
        }
        // Identities a double could not hold come as decimal texts.
        EXPECT_TRUE(entry.at("file_index").is_string()) << entry.dump();
    }
    EXPECT_EQ(listed, kinds);

    const std::vector<Json> refusals = of_type(objects, "refusal");
    ASSERT_EQ(refusals.size(), 1u) << r.out;
    EXPECT_EQ(exact_path(refusals[0]), planned(missing));
    EXPECT_EQ(refusals[0].value("error", ""), "not_found") << refusals[0].dump();
    EXPECT_FALSE(refusals[0].value("reason", "").empty());
    EXPECT_FALSE(refusals[0].value("text", "").empty());

    // The counts come last, with the digest.
    const Json plan = last_of(objects);
    EXPECT_EQ(plan.value("type", ""), "plan");
    EXPECT_EQ(plan.value("entries", 0u), kinds.size());
    EXPECT_EQ(plan.value("refusals", 0u), 1u);
    EXPECT_EQ(plan.value("hardlinked", 0u), 1u);
    const std::string digest = plan.value("digest", "");
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    // Nothing of the human listing, its refusals included.
    EXPECT_EQ(r.err, "");
}

TEST_F(JsonProgram, TheDigestIsTheSameOnTwoRunsAndInEitherLanguage) {
    const std::string digest = digest_of({target()});
    EXPECT_EQ(digest_of({target()}), digest);
    test::ChildRun german = quelm_args({"--dry-run", "--json", target(), test::utf8(dir_ / "missing")});
    german.env = {{"QUELM_LANG", "de"}};
    test::ChildRun english = german;
    english.env = {{"QUELM_LANG", "en"}};
    const auto de = json_lines(test::run_quelm(german).out);
    const auto en = json_lines(test::run_quelm(english).out);
    EXPECT_EQ(last_of(de).value("digest", "de"), last_of(en).value("digest", "en"));
    // The refusal's words follow the language, its code does not.
    EXPECT_NE(of_type(de, "refusal").at(0).value("text", ""), of_type(en, "refusal").at(0).value("text", ""));
}

TEST_F(JsonProgram, TheConfirmedDigestDeletesExactlyThePlannedEntries) {
    fs::create_hard_link(tree() / "plain.txt", dir_ / "outside" / "second-name.txt");
    const std::string digest = digest_of({target()});
    const auto plan = json_lines(test::run_quelm(quelm_args({"--dry-run", "--json", target()})).out);

    const auto r = test::run_quelm(quelm_args({"--json", "--confirm-plan=" + digest, target()}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(tree()));
    EXPECT_EQ(test::read_file(dir_ / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(test::read_file(dir_ / "outside" / "second-name.txt"), "12345");

    // One result per planned entry, in plan order, then the counts.
    const std::vector<Json> objects = json_lines(r.out);
    const std::vector<Json> entries = of_type(plan, "entry");
    const std::vector<Json> results = of_type(objects, "result");
    ASSERT_EQ(results.size(), entries.size()) << r.out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(exact_path(results[i]), exact_path(entries[i])) << i;
        const bool hard_linked = exact_path(results[i]) == planned(tree() / "plain.txt");
        EXPECT_EQ(results[i].value("result", ""), hard_linked ? "name_only" : "destroyed") << results[i].dump();
    }
    const Json report = last_of(objects);
    EXPECT_EQ(report.value("type", ""), "report");
    EXPECT_EQ(report.value("deleted", 0u), entries.size());
    EXPECT_EQ(report.value("name_only", 0u), 1u);
    EXPECT_EQ(report.value("failed", 1u), 0u);
    EXPECT_EQ(report.value("status", 1), 0);
}

// Each change between review and run: the plan's digest is another one, and
// the run that names the reviewed digest deletes nothing.
TEST_F(JsonProgram, AfterAnyChangeTheDigestDiffersAndNothingIsDeleted) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& tree)> change;
        bool posix_only = false;
        // Wine numbers a file by its host inode, which the host reuses at
        // once; NTFS file indexes carry a sequence number that tells them apart.
        bool not_under_wine = false;
    };
    const Row rows[] = {
        {"file replaced by another of the same name and size",
         [](const fs::path& t) {
             fs::remove(t / "plain.txt");
             test::write_file(t / "plain.txt", "54321");
         },
         false, true},
        {"file appended to", [](const fs::path& t) { test::write_file(t / "plain.txt", "123456"); }},
        {"new file inside a planned folder", [](const fs::path& t) { test::write_file(t / "sub" / "new.txt", ""); }},
        {"planned file removed", [](const fs::path& t) { fs::remove(t / "sub" / "inner.txt"); }},
        // Links under Wine are not those of Windows.
        {"folder swapped for a link",
         [](const fs::path& t) {
             fs::rename(t / "sub", t / ".." / "moved-sub");
             fs::create_directory_symlink(t / ".." / "moved-sub", t / "sub");
         },
         true},
    };
    for (const Row& row : rows) {
        if ((row.posix_only && os::IS_WINDOWS) || (row.not_under_wine && test::running_under_wine())) continue;
        SCOPED_TRACE(row.name);
        // A failed assertion ends this row only.
        [&] {
            test::TempDir dir;
            const fs::path t = dir / "tree";
            fs::create_directories(t / "sub");
            test::write_file(t / "plain.txt", "12345");
            test::write_file(t / "sub" / "inner.txt", "inner");
            const std::string reviewed = digest_of({test::utf8(t)});
            ASSERT_EQ(digest_of({test::utf8(t)}), reviewed);

            row.change(t);
            const std::set<os::PathString> before = tree_of(dir.path());
            EXPECT_NE(digest_of({test::utf8(t)}), reviewed);

            const auto r = test::run_quelm(quelm_args({"--json", "--confirm-plan=" + reviewed, test::utf8(t)}));
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(tree_of(dir.path()), before);
            const std::vector<Json> objects = json_lines(r.out);
            const std::vector<Json> mismatch = of_type(objects, "mismatch");
            ASSERT_EQ(mismatch.size(), 1u) << r.out;
            EXPECT_EQ(mismatch[0].value("confirmed", ""), reviewed);
            EXPECT_EQ(mismatch[0].value("digest", ""), of_type(objects, "plan").at(0).value("digest", ""));
            EXPECT_TRUE(of_type(objects, "result").empty()) << r.out;
            EXPECT_NE(r.err.find("The plan is not the one confirmed"), std::string::npos) << r.err;

            // The same without --json: the text alone, and nothing deleted.
            const auto plain = test::run_quelm(quelm_args({"--confirm-plan=" + reviewed, test::utf8(t)}));
            EXPECT_EQ(plain.status, 1);
            EXPECT_EQ(tree_of(dir.path()), before);
        }();
    }
}

// Without a terminal the digest is the only confirmation, from whatever input.
TEST_F(JsonProgram, TheDigestConfirmsWhateverStandardInputIs) {
    struct Row {
        const char* name;
        test::Input input;
        const char* data;
    };
    const Row rows[] = {
        {"null device", test::Input::NullDevice, ""},
        {"pipe", test::Input::Pipe, "no\n"},
        {"file", test::Input::File, "no\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const fs::path t = dir / "tree";
        fs::create_directories(t);
        test::write_file(t / "a.txt", "a");
        // A wrong digest with the word piped in deletes nothing.
        test::ChildRun wrong = quelm_args({"--confirm-plan=" + std::string(64, '0'), test::utf8(t)}, row.input);
        wrong.input_data = "yes\n";
        EXPECT_EQ(test::run_quelm(wrong).status, 1);
        EXPECT_TRUE(fs::exists(t / "a.txt"));

        test::ChildRun right = quelm_args({"--confirm-plan=" + digest_of({test::utf8(t)}), test::utf8(t)}, row.input);
        right.input_data = row.data;
        const auto r = test::run_quelm(right);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(t));
        EXPECT_EQ(r.err.find("No interactive input"), std::string::npos) << r.err;
    }
}

#ifndef _WIN32
TEST_F(JsonProgram, TheDigestConfirmsWithStandardInputClosed) {
    const std::string digest = digest_of({target()});
    const std::string command = "exec \"$0\" --json --confirm-plan=\"$1\" \"$2\" <&-";
    test::ChildRun run = quelm_args({"-c", command, test::quelm_exe().string(), digest, target()});
    const auto r = test::run_program("/bin/sh", run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(tree()));
    EXPECT_EQ(last_of(json_lines(r.out)).value("deleted", 0), 4);
}

// A typed "yes" at a terminal neither stands in for a wrong digest nor is needed for the right one.
TEST_F(JsonProgram, AtATerminalTheDigestDecidesAlone) {
    test::TerminalSession session;
    session.typed = "yes\n";
    const auto wrong =
        test::run_in_terminal(test::quelm_exe(), quelm_args({"--confirm-plan=" + std::string(64, 'f'), target()}),
                              session);
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_TRUE(fs::exists(tree() / "plain.txt"));
    EXPECT_EQ(wrong.out.find("to delete: "), std::string::npos) << wrong.out;

    const auto right = test::run_in_terminal(
        test::quelm_exe(), quelm_args({"--confirm-plan=" + digest_of({target()}), target()}), session);
    EXPECT_EQ(right.status, 0) << right.out;
    EXPECT_FALSE(fs::exists(tree()));
    EXPECT_EQ(right.out.find("to delete: "), std::string::npos) << right.out;
}

// Without a digest the typed word confirms as ever; its dialogue keeps off the JSON lines.
TEST_F(JsonProgram, ATypedConfirmationStillWorksWithJson) {
    const auto r = test::run_in_terminal(test::quelm_exe(), quelm_args({"--json", target()}), test::confirm_deletion());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(tree()));
    const std::vector<Json> objects = objects_at_terminal(r.out);
    EXPECT_EQ(of_type(objects, "entry").size(), 4u) << r.out;
    EXPECT_EQ(of_type(objects, "result").size(), 4u) << r.out;
    EXPECT_EQ(last_of(objects).value("deleted", 0), 4) << r.out;
}

// Where no thread can be started the digest is taken on the program's own, the same.
TEST_F(JsonProgram, WithoutThreadsTheDigestIsTheSameAndConfirms) {
    const std::string digest = digest_of({target()});
    const fs::path log = dir_ / "shim.log";
    test::ChildRun dry = quelm_args({"--dry-run", "--json", target()});
    test::use_fault_shim(dry, "threads", log);
    EXPECT_EQ(last_of(json_lines(test::run_quelm(dry).out)).value("digest", ""), digest);
    EXPECT_NE(test::read_file(log).find("pthread_create refused"), std::string::npos);

    test::ChildRun run = quelm_args({"--json", "--confirm-plan=" + digest, target()});
    test::use_fault_shim(run, "threads");
    const auto r = test::run_quelm(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(tree()));
}

// A volume note of the plan, and the same note on its entries.
TEST(JsonMedium, ACopyOnWriteVolumeIsNotedOnTheVolumeAndItsEntries) {
    if (std::system("command -v mkfs.btrfs >/dev/null") != 0) GTEST_SKIP() << "mkfs.btrfs missing";
    test::TempDir dir;
    const fs::path image = dir / "disk.img";
    const fs::path mount = dir / "mnt";
    fs::create_directory(mount);
    const std::string make = "truncate -s 160M " + image.string() + " && mkfs.btrfs -q -f " + image.string() +
                             " >/dev/null && mount -o loop " + image.string() + " " + mount.string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount " + at.string()).c_str()); }
    } unmount{mount};
    test::write_file(mount / "f.txt", "data");

    const auto r = test::run_quelm(quelm_args({"--dry-run", "--json", test::utf8(mount / "f.txt")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> objects = json_lines(r.out);
    const std::vector<Json> media = of_type(objects, "medium");
    ASSERT_EQ(media.size(), 1u) << r.out;
    EXPECT_EQ(media[0].value("kind", ""), "copy_on_write");
    EXPECT_EQ(media[0].value("file_system", ""), "btrfs");
    EXPECT_EQ(exact_path(media[0], "volume"), mount.native());
    EXPECT_NE(media[0].value("text", "").find("btrfs"), std::string::npos) << media[0].dump();
    EXPECT_EQ(of_type(objects, "entry").at(0).value("medium", ""), "copy_on_write");
}

// The report of a run with a failure: a file another program holds open, and
// so its folder, which keeps it.
TEST_F(JsonProgram, TheReportOfAFailedEntryMatchesTheDisk) {
    fs::create_hard_link(tree() / "plain.txt", dir_ / "outside" / "second-name.txt");
    std::ifstream held(tree() / "sub" / "inner.txt");
    ASSERT_TRUE(held.is_open());
    const auto r = test::run_quelm(quelm_args({"--json", "--confirm-plan=" + digest_of({target()}), target()}));
    EXPECT_EQ(r.status, 1) << r.out << r.err;

    std::map<os::PathString, Json> results;
    for (const Json& result : of_type(json_lines(r.out), "result")) results[exact_path(result)] = result;
    ASSERT_EQ(results.size(), 4u) << r.out;
    for (const auto& [path, result] : results) {
        const std::string said = result.value("result", "");
        // Whatever the report says is gone is gone; whatever it says failed is there.
        EXPECT_EQ(fs::exists(fs::symlink_status(fs::path(path))), said == "failed" || said == "not_touched")
            << result.dump();
    }
    EXPECT_EQ(results.at(planned(tree() / "plain.txt")).value("result", ""), "name_only");
    EXPECT_EQ(results.at(planned(tree() / "sub" / "inner.txt")).value("reason", ""), "in_use");
    EXPECT_EQ(results.at(planned(tree() / "sub")).value("result", ""), "not_touched");
    EXPECT_EQ(results.at(planned(tree() / "sub")).value("reason", ""), "not_empty");
    EXPECT_EQ(test::read_file(tree() / "sub" / "inner.txt"), "inner");

    const Json report = last_of(json_lines(r.out));
    EXPECT_EQ(report.value("type", ""), "report");
    EXPECT_EQ(report.value("deleted", 0), 1);
    EXPECT_EQ(report.value("name_only", 0), 1);
    EXPECT_EQ(report.value("failed", 0), 3);  // the file, its folder and the top folder
    EXPECT_EQ(report.value("status", 0), 1);
    // Errors of the run still go to standard error as text.
    EXPECT_NE(r.err.find("  NOT deleted: " + test::utf8(tree() / "sub" / "inner.txt")), std::string::npos) << r.err;
}

// A stop in the middle of a run: the entries reported as done are gone, the
// others are there, and the counts say so.
TEST(JsonReportStopped, ASignalEndsTheRunWithAReportThatMatchesTheDisk) {
    test::TempDir dir;
    constexpr int FILES = 40;
    const std::string original(2u << 20, 'M');
    std::vector<std::string> args;
    for (int i = 0; i < FILES; ++i) {
        test::write_file(dir / ("f" + std::to_string(100 + i)), original);
        args.push_back(test::utf8(dir / ("f" + std::to_string(100 + i))));
    }
    std::vector<std::string> dry = {"--dry-run", "--json"};
    dry.insert(dry.end(), args.begin(), args.end());
    const std::string digest = last_of(json_lines(test::run_quelm(quelm_args(dry)).out)).value("digest", "");
    std::vector<std::string> run_args = {"--json", "--confirm-plan=" + digest};
    run_args.insert(run_args.end(), args.begin(), args.end());
    test::ChildRun run = quelm_args(run_args);
    test::use_fault_shim(run, "slow-write");
    test::TerminalSession session;
    session.signal_after = " entries \u00b7 ";  // the progress line: the overwrite is under way
    session.signals = {{0, SIGINT}};
    const auto r = test::run_in_terminal(test::quelm_exe(), run, session);
    ASSERT_EQ(r.status, 1) << r.out;

    const std::vector<Json> objects = objects_at_terminal(r.out);
    const std::vector<Json> results = of_type(objects, "result");
    ASSERT_EQ(results.size(), static_cast<std::size_t>(FILES)) << r.out;
    int destroyed = 0, not_touched = 0, failed = 0;
    for (const Json& result : results) {
        const std::string said = result.value("result", "");
        const fs::path path(exact_path(result));
        if (said == "destroyed") {
            ++destroyed;
            EXPECT_FALSE(fs::exists(path)) << result.dump();
        } else if (said == "not_touched") {
            ++not_touched;
            EXPECT_EQ(result.value("reason", ""), "interrupted_untouched");
            EXPECT_EQ(test::read_file(path), original) << result.dump();
        } else {
            ++failed;
            EXPECT_EQ(result.value("reason", ""), "interrupted_partly");
            EXPECT_TRUE(fs::exists(path)) << result.dump();
        }
    }
    EXPECT_GT(destroyed, 0);
    EXPECT_GT(not_touched, 0);
    EXPECT_LE(failed, 1);
    const Json report = last_of(objects);
    EXPECT_EQ(report.value("type", ""), "report");
    EXPECT_TRUE(report.value("stopped", false));
    EXPECT_EQ(report.value("deleted", -1), destroyed);
    EXPECT_EQ(report.value("not_touched", -1), not_touched);
    EXPECT_EQ(report.value("failed", -1), not_touched + failed);
    EXPECT_EQ(report.value("status", 0), 1);
}
#endif

}  // namespace
}  // namespace quelm
