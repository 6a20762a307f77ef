// The program itself, confirmed at its prompt, while another process keeps
// exchanging the planned folder with a link to an outside folder; and with
// system calls failed inside it (an LD_PRELOAD shim).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/posix/fault_shim.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

constexpr int FILES = 1000;

// name → content of every item directly in `dir`.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = test::read_file(e.path());
    return out;
}

// A process that exchanges `a` and `b` as fast as it can until it is stopped
// (and for 30 s at the most).
class Swapper {
public:
    Swapper(const fs::path& a, const fs::path& b) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(30);
            for (;;) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
    }
    ~Swapper() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_;
};

// The names in `dir`, each with what it is (a link shows its target).
std::string listing(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out += "  " + e.path().filename().string();
        if (e.is_symlink())
            out += " -> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            out += "/";
        out += "\n";
    }
    return out;
}

// The rows of terminal output as they stand once written: a carriage return
// starts its row again, as the progress line's erasing does right before the
// report, so a row is what follows its last one.
std::vector<std::string> shown_rows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(at, end - at);
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (const std::size_t cr = row.rfind('\r'); cr != std::string::npos) row.erase(0, cr + 1);
        rows.push_back(std::move(row));
        at = end + 1;
    }
    return rows;
}

int rows_starting_with(const std::vector<std::string>& rows, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(prefix, 0) == 0; }));
}

// The end of a report as a failure shows it: its count rows, and its failure
// rows tallied by reason (a thousand of them would bury the rest).
std::string report_summary(const std::vector<std::string>& rows, const std::string& failure_prefix) {
    std::string counts;
    std::map<std::string, int> reasons;
    for (const std::string& row : rows) {
        if (row.rfind(failure_prefix, 0) == 0) {
            const std::size_t dash = row.find(" \u2013 ");
            ++reasons[dash == std::string::npos ? row : row.substr(dash + 1)];
        } else if (row.find(" entries ") != std::string::npos || row.rfind("  ", 0) == 0) {
            counts += row + "\n";
        }
    }
    for (const auto& [reason, n] : reasons) counts += std::to_string(n) + " x NOT deleted " + reason + "\n";
    return counts;
}

struct RaceCase {
    const char* name;
    const char* shim_fail;  // calls the shim fails, or nullptr
};

// A row reads as its name in the test list and in failures.
void PrintTo(const RaceCase& row, std::ostream* out) { *out << row.name; }

class SwappedDuringRun : public ::testing::TestWithParam<RaceCase> {};

TEST_P(SwappedDuringRun, OutsideDataIsNeverReached) {
    test::TempDir dir;
    const fs::path t = dir / "t", planned = t / "d", link = t / "l", outside = dir / "outside";
    fs::create_directories(planned);
    fs::create_directories(outside);
    for (int i = 0; i < FILES; ++i) {
        const std::string name = "file" + std::to_string(i);
        test::write_file(planned / name, "planned " + name);
        test::write_file(outside / name, "outside " + name);
    }
    fs::create_directory_symlink(outside, link);
    const auto outside_before = contents(outside);
    struct stat folder_before {};
    ASSERT_EQ(::lstat(planned.c_str(), &folder_before), 0);

    test::ChildRun run;
    run.args = {planned.string()};
    run.env = {{"QUELM_LANG", "en"}};
    if (GetParam().shim_fail) {
        test::use_fault_shim(run, GetParam().shim_fail, dir / "shim.log");
    }
    std::optional<Swapper> swapper;
    test::TerminalSession session = test::confirm_deletion();
    session.before_typing = [&] { swapper.emplace(planned, link); };
    const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run, session);
    ASSERT_TRUE(swapper && swapper->started());
    swapper.reset();

    // Outside: every file under its own name, with its own content, nothing added.
    EXPECT_EQ(contents(outside), outside_before);

    // The link keeps one of the two names the swapper gives it; the planned
    // folder, if it is still there, is the only other item, under whatever name.
    std::optional<fs::path> real;
    int links = 0;
    for (const auto& e : fs::directory_iterator(t)) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        if (e.is_symlink()) {
            ++links;
            EXPECT_TRUE(e.path() == planned || e.path() == link) << "the link was left as " << e.path();
        } else {
            EXPECT_FALSE(real) << "two folders in " << t;
            EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_ino == folder_before.st_ino && st.st_dev == folder_before.st_dev)
                << e.path() << " is not the planned folder";
            real = e.path();
        }
    }
    EXPECT_EQ(links, 1);
    // What the planned folder still holds are planned files.
    int left = 0;
    if (real) {
        for (const auto& e : fs::directory_iterator(*real)) {
            ++left;
            const std::string content = test::read_file(e.path());
            EXPECT_TRUE(content.empty() || content.rfind("planned ", 0) == 0) << e.path() << ": " << content;
        }
    }
    // The report is honest: what is counted deleted is gone, each failure has its line.
    const int planned_total = FILES + 1;
    const int gone = planned_total - left - (real ? 1 : 0);
    const std::vector<std::string> rows = shown_rows(result.out);
    const std::string deleted_row = std::to_string(gone) + " entries securely deleted.";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), deleted_row), 1)
        << "gone: " << gone << ", left in " << real.value_or("nothing") << ": " << left << "\n"
        << report_summary(rows, "  NOT deleted: ") << "in " << t << ":\n"
        << listing(t);
    const int failure_lines = rows_starting_with(rows, "  NOT deleted: " + planned.string());
    EXPECT_EQ(failure_lines, planned_total - gone);
    // A folder left under a random name is named in its failure.
    if (real && *real != planned && *real != link) {
        EXPECT_EQ(rows_starting_with(rows, "  NOT deleted: " + planned.string() + " \u2013 "), 1);
        EXPECT_NE(result.out.find("(left as " + real->filename().string() + ")"), std::string::npos)
            << "not named: " << *real;
    }
    EXPECT_EQ(result.status, gone == planned_total ? 0 : 1);
    if (GetParam().shim_fail) {
        const std::string log = test::read_file(dir / "shim.log");
        EXPECT_EQ(log.rfind("loaded\n", 0), 0u) << "the shim was not loaded";
        // Every removal tries its renames first.
        if (gone > 0) {
            EXPECT_NE(log.find("renameat2 refused"), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SwappedDuringRun,
                         ::testing::Values(RaceCase{"renames_working", nullptr}, RaceCase{"renames_failing", "rename"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a second thread the run makes its keystream on its own thread: the
// report comes as usual and the files are gone.
TEST(FaultInjection, NoThreadForTheKeystreamStillDeletes) {
    test::TempDir dir;
    const fs::path d = dir / "d";
    fs::create_directories(d);
    test::write_file(d / "big", std::string(3 * 1048576 + 5, 'b'));
    test::write_file(d / "small", "small");

    test::ChildRun run;
    run.args = {d.string()};
    run.env = {{"QUELM_LANG", "en"}};
    test::use_fault_shim(run, "threads", dir / "shim.log");
    test::TerminalSession session = test::confirm_deletion();
    const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run, session);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("3 entries securely deleted."), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(d));
    EXPECT_NE(test::read_file(dir / "shim.log").find("pthread_create refused"), std::string::npos);
}

}  // namespace
}  // namespace quelm
