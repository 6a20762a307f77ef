// Files that other programs have open, through the built program: where no
// write lease can be had (a file of another owner), and a second quelm that
// tries the same file while the first overwrites it.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "os/fs.h"
#include "os/lease.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

constexpr unsigned NOBODY = 65534;
const char* const UNSEEN_NOTE =
    ": no lease can be had there and not every program's open files can be looked at \u2013 a file that another "
    "program has open would not be recognised as in use.";

// A process of the user `uid` that holds `file` open for reading until it is ended.
class Holder {
public:
    Holder(const fs::path& file, unsigned uid) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 3) != 3) ::_exit(90);
            // Its own program after the change of user, so that the user may look at it.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(91);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(92);
        }
        ::close(ready[1]);
        char byte;
        // End of file once the program runs (the pipe closes with the exec).
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 0;
        ::close(ready[0]);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Run as an account that owns neither the files nor CAP_LEASE, quelm gets no
// lease. It then looks through the processes it may see: a file one of them
// holds is refused as in use. That it cannot see every process's files is
// said before the question.
TEST(InUseWithoutALease, AFileHeldByAVisibleProcessIsRefusedAndTheLimitIsSaid) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
    struct Case {
        const char* name;
        bool held_by_nobody;  // else by this (root) process, which the account cannot see
        bool refused;
    };
    const Case cases[] = {
        {"held by a process of the same account", true, true},
        {"held by a process the account cannot see", false, false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const fs::path shared = dir / "shared";
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms::all);
        const fs::path held = shared / "held.txt", free = shared / "free.txt";
        test::write_file(held, "held open");
        test::write_file(free, "nobody has me");
        for (const fs::path& f : {held, free})
            fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);

        std::optional<Holder> other;
        int own = -1;
        if (c.held_by_nobody) {
            other.emplace(held, NOBODY);
            ASSERT_TRUE(other->held()) << c.name;
        } else {
            own = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(own, 0);
        }
        test::ChildRun run;
        run.args = {"--reuid=" + std::to_string(NOBODY),
                    "--regid=" + std::to_string(NOBODY),
                    "--clear-groups",
                    test::quelm_exe().string(),
                    "held.txt",
                    "free.txt"};
        run.cwd = shared;
        run.env = {{"QUELM_LANG", "en"}, {"HOME", "/nonexistent"}};
        const test::ChildResult r = test::run_in_terminal("/usr/bin/setpriv", run, test::confirm_deletion());
        if (own >= 0) ::close(own);

        const std::size_t prompt = r.out.find("to delete: ");
        ASSERT_NE(prompt, std::string::npos) << c.name << "\n" << r.out;
        const std::size_t note = r.out.find(UNSEEN_NOTE);
        EXPECT_LT(note, prompt) << c.name << ": not said before the question\n" << r.out;
        EXPECT_FALSE(fs::exists(free)) << c.name << "\n" << r.out;
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
            EXPECT_NE(r.out.find("  NOT deleted: " + held.string() + " \u2013 in use by another process: "),
                      std::string::npos)
                << c.name << "\n"
                << r.out;
            EXPECT_EQ(test::read_file(held), "held open") << c.name;
        } else {
            EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
            EXPECT_FALSE(fs::exists(held)) << c.name;
        }
    }
}

// A file of one's own on an ordinary volume takes a lease: no note.
TEST(InUseWithoutALease, NoNoteWhereALeaseCanBeHad) {
    test::TempDir dir;
    test::write_file(dir / "mine.txt", "x");
    test::ChildRun run;
    run.args = {"--dry-run", (dir / "mine.txt").string()};
    run.env = {{"QUELM_LANG", "en"}};
    const test::ChildResult r = test::run_quelm(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(UNSEEN_NOTE), std::string::npos) << r.out;
}

// A second quelm on the file that the first is overwriting is refused as in
// use; where its try broke the first one's lease, the first outruns the
// break and destroys the file all the same.
TEST(SecondQuelm, ItsTryDoesNotCostTheFirstItsRun) {
    if (os::real_fs().lease_break_ms() < 10'000)
        GTEST_SKIP() << "the kernel's lease-break time is too short to outrun here";
    test::TempDir dir;
    test::write_file(dir / "big.bin", std::string(96u << 20, 'S'));
    test::ChildRun first;
    first.args = {"big.bin"};
    first.cwd = dir.path();
    // Slowed, so that the second comes in the middle of the overwrite.
    first.env = {{"QUELM_LANG", "en"},
                 {"LD_PRELOAD", QUELM_FAULT_SHIM},
                 {"QUELM_SHIM_FAIL", "slow-write"},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    test::ChildResult second;
    std::thread second_run;
    test::TerminalSession session = test::confirm_deletion();
    session.before_typing = [&] {
        second_run = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            test::ChildRun run;
            run.args = {"big.bin"};
            run.cwd = dir.path();
            run.env = {{"QUELM_LANG", "en"}};
            second = test::run_in_terminal(test::quelm_exe(), run, test::confirm_deletion());
        });
    };
    const test::ChildResult r = test::run_in_terminal(test::quelm_exe(), first, session);
    second_run.join();

    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("big.bin \u2013 in use by another process: "), std::string::npos) << second.out;
    // Whether or not its try broke the lease (it does not where the lock
    // table names the file, see below), the first one destroys the file.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("1 entries securely deleted.\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NOT deleted"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

// A second quelm on a file that another program holds a lease on learns it
// from the lock table and keeps its hands off: not even its refused open
// reaches the file, which would start to break the lease.
TEST(SecondQuelm, ItsTryLeavesTheFirstOnesLeaseUnbroken) {
    os::prepare_leases();
    test::TempDir dir;
    test::write_file(dir / "leased.bin", "being overwritten");
    os::FileSystem& fs = os::real_fs();
    os::Result<os::Folder> folder = fs.open_folder(dir.path().string());
    ASSERT_TRUE(folder.ok());
    const os::Result<os::FileHandle> held = fs.open_exclusive(*folder, "leased.bin");
    ASSERT_TRUE(held.ok()) << held.error().display();
    ASSERT_FALSE(fs.lease_broken(*held));

    test::ChildRun run;
    run.args = {"leased.bin"};
    run.cwd = dir.path();
    run.env = {{"QUELM_LANG", "en"}};
    const test::ChildResult r = test::run_in_terminal(test::quelm_exe(), run, test::confirm_deletion());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("leased.bin \u2013 in use by another process: "), std::string::npos) << r.out;
    EXPECT_FALSE(fs.lease_broken(*held)) << "the second one's try broke the lease";
    fs.close(*held);
    os::Folder opened = *folder;
    fs.close_folder(opened);
    EXPECT_EQ(test::read_file(dir / "leased.bin"), "being overwritten");
}

}  // namespace
}  // namespace quelm
