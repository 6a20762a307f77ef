// The program itself, confirmed at its prompt, while another process keeps
// exchanging the planned folder with a link to an outside folder; and with
// system calls failed inside it (an LD_PRELOAD shim).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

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

// Counts the lines of `text` that start with `prefix`.
int lines_starting_with(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        at = end + 1;
    }
    return n;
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

    // Wherever the planned folder ended up, what it still holds are planned files.
    const fs::path real = fs::is_symlink(planned) ? link : planned;
    ASSERT_FALSE(fs::is_symlink(real));
    int left = 0;
    if (fs::exists(real)) {
        for (const auto& e : fs::directory_iterator(real)) {
            ++left;
            const std::string content = test::read_file(e.path());
            EXPECT_TRUE(content.empty() || content.rfind("planned ", 0) == 0) << e.path() << ": " << content;
        }
    }
    // The report is honest: what is counted deleted is gone, each failure has its line.
    const int planned_total = FILES + 1;
    const int gone = planned_total - left - (fs::exists(real) ? 1 : 0);
    // A run longer than a second shows its progress line, which is taken away
    // with a carriage return before the report: the report line starts after either.
    const std::string report = std::to_string(gone) + " entries securely deleted.";
    EXPECT_TRUE(result.out.find("\n" + report) != std::string::npos ||
                result.out.find("\r" + report) != std::string::npos)
        << "gone: " << gone << "\n"
        << result.out.substr(result.out.size() > 2000 ? result.out.size() - 2000 : 0);
    const int failure_lines = lines_starting_with(result.out, "  NOT deleted: " + planned.string());
    EXPECT_EQ(failure_lines, planned_total - gone);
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
