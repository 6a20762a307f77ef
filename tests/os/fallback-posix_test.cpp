// The program on a system without what the Linux backend prefers: a kernel
// without openat2 or statx, or no /proc. The calls are failed inside it by
// an LD_PRELOAD shim; planning and deleting work on as they do with them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/child.h"
#include "support/posix/fault_shim.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

struct FallbackCase {
    const char* name;
    const char* shim_fail;  // what the shim fails
    const char* refused;    // its line in the shim's log
};
// Failure messages and the test list name the case.
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class WithoutKernelFeature : public ::testing::TestWithParam<FallbackCase> {
protected:
    test::ChildRun run_with_shim(const fs::path& target, bool shim) const {
        test::ChildRun run;
        run.args = {target.string()};
        run.env = {{"QUELM_LANG", "en"}};
        if (shim) {
            test::use_fault_shim(run, GetParam().shim_fail, dir_ / "shim.log");
        }
        return run;
    }

    test::TempDir dir_;
};

TEST_P(WithoutKernelFeature, PlansAsWithItAndDeletesEverything) {
    const fs::path t = dir_ / "t";
    fs::create_directories(t / "sub" / "deeper");
    test::write_file(t / "a.txt", "12345");
    test::write_file(t / "sub" / "b.bin", std::string(70000, 'b'));
    test::write_file(t / "sub" / "deeper" / "c", "");
    fs::create_hard_link(t / "a.txt", t / "sub" / "a-again.txt");
    fs::create_symlink("a.txt", t / "to-a");
    // Read-only, and ours: its write bit is given back before the overwrite.
    test::write_file(t / "read-only", "ro");
    fs::permissions(t / "read-only", fs::perms::owner_read);
    // Enough names in one folder for the listing to come in several batches.
    fs::create_directory(t / "many");
    for (int i = 0; i < 270; ++i) test::write_file(t / "many" / ("f" + std::to_string(i)), std::to_string(i));

    // The plan, as shown, is the one made with the feature.
    test::ChildRun dry = run_with_shim(t, false);
    dry.args.push_back("--dry-run");
    const test::ChildResult with = test::run_quelm(dry);
    dry = run_with_shim(t, true);
    dry.args.push_back("--dry-run");
    const test::ChildResult without = test::run_quelm(dry);
    ASSERT_EQ(with.status, 0) << with.out << with.err;
    EXPECT_NE(with.out.find("275 file(s), 4 folder(s), 1 link(s)"), std::string::npos) << with.out;
    EXPECT_EQ(without.out, with.out);
    EXPECT_EQ(without.err, with.err);
    EXPECT_EQ(without.status, 0);

    test::TerminalSession session = test::confirm_deletion();
    const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run_with_shim(t, true), session);
    EXPECT_EQ(result.status, 0) << result.out;
    // The hard link's content stays under its other name: counted apart.
    EXPECT_NE(result.out.find("279 entries securely deleted.\r\n1 deleted; its content stays under another name (hard link):"),
              std::string::npos)
        << result.out.substr(result.out.size() > 3000 ? result.out.size() - 3000 : 0);
    EXPECT_FALSE(fs::exists(t));

    const std::string log = test::read_file(dir_ / "shim.log");
    EXPECT_EQ(log.rfind("loaded\n", 0), 0u) << "the shim was not loaded";
    EXPECT_NE(log.find(GetParam().refused), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Fallbacks, WithoutKernelFeature,
                         ::testing::Values(FallbackCase{"no_openat2", "openat2", "openat2 refused\n"},
                                           FallbackCase{"no_statx", "statx", "statx refused\n"},
                                           FallbackCase{"no_proc", "proc", "/proc refused\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelm
