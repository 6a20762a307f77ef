// Exclusive use of a file on Linux: the write lease and what it tells of
// other openers, and the search for openers where no lease can be had.
#include "os/posix/lease-posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/fs.h"
#include "os/lease.h"
#include "os/posix/util-posix.h"
#include "support/temp_dir.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

class LeasePosix : public ::testing::Test {
protected:
    void SetUp() override { prepare_leases(); }
    ~LeasePosix() override { fs_.close_folder(here_); }

    std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
    FileHandle leased(const std::string& name) {
        if (!stdfs::exists(dir_.path() / name)) test::write_file(dir_.path() / name, "content");
        const Result<FileHandle> f = fs_.open_exclusive(here_, name);
        EXPECT_TRUE(f.ok()) << name << ": " << (f.ok() ? "" : f.error().display());
        return f.ok() ? *f : NO_FILE;
    }
    // Another program opens the file without waiting, as a second quelm does;
    // the kernel refuses it and starts to break the lease all the same.
    void open_elsewhere(const std::string& name) {
        std::fflush(nullptr);
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::close_range(3, ~0u, 0);
            const int fd = ::open(at(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ::_exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(opener, &status, 0), opener);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EWOULDBLOCK) << status;
    }

    FileSystem& fs_ = real_fs();
    test::TempDir dir_;
    Folder here_ = [this] {
        Result<Folder> opened = fs_.open_folder(dir_.path().string());
        EXPECT_TRUE(opened.ok());
        return opened.ok() ? *opened : Folder{};
    }();
};

// A second open_exclusive is refused at once as in use, never after the
// kernel's break time; another program's open is seen on the leased handle,
// and a fresh lease on the same file starts unbroken.
TEST_F(LeasePosix, AnotherOpenerBreaksTheLeaseUntilItIsClosed) {
    const FileHandle f = leased("f");
    ASSERT_NE(f, NO_FILE);
    EXPECT_FALSE(fs_.lease_broken(f));
    const auto started = std::chrono::steady_clock::now();
    const Result<FileHandle> second = fs_.open_exclusive(here_, "f");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::InUse) << second.error().display();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    open_elsewhere("f");
    EXPECT_TRUE(fs_.lease_broken(f));
    fs_.close(f);

    const FileHandle again = leased("f");
    ASSERT_NE(again, NO_FILE);
    EXPECT_FALSE(fs_.lease_broken(again));
    fs_.close(again);
}

// One lease is watched at a time: one taken while another is still held
// leaves the older one counted as broken, since its break would go unseen.
TEST_F(LeasePosix, ALeaseTakenWhileAnotherIsHeldLeavesTheOlderOneBroken) {
    const FileHandle f = leased("f");
    const FileHandle g = leased("g");
    ASSERT_NE(f, NO_FILE);
    ASSERT_NE(g, NO_FILE);
    EXPECT_TRUE(fs_.lease_broken(f));
    EXPECT_FALSE(fs_.lease_broken(g));
    open_elsewhere("g");
    EXPECT_TRUE(fs_.lease_broken(g));
    fs_.close(f);
    fs_.close(g);
    const FileHandle fresh = leased("f");
    EXPECT_FALSE(fs_.lease_broken(fresh));
    fs_.close(fresh);
}

// A break on a descriptor with a high number is that file's alone: the
// entries after it start unbroken.
TEST_F(LeasePosix, ABreakOnAHighDescriptorLeavesLaterLeasesUnbroken) {
    constexpr int HIGH = 4200;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < HIGH + 16)
        GTEST_SKIP() << "the hard limit allows no descriptor above " << limit.rlim_max;
    limit.rlim_cur = HIGH + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    // Every lower number taken, so that the next descriptor is a high one.
    test::write_file(dir_.path() / "high", "content");
    std::vector<int> fillers;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (fd >= HIGH) {
            ::close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    const FileHandle high = leased("high");
    ASSERT_GE(high, 4096) << "the descriptor is not a high one";
    open_elsewhere("high");
    EXPECT_TRUE(fs_.lease_broken(high));
    fs_.close(high);
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    const FileHandle low = leased("low");
    ASSERT_NE(low, NO_FILE);
    ASSERT_LT(low, 4096);
    EXPECT_FALSE(fs_.lease_broken(low)) << "one break on a high descriptor counts for every later file";
    fs_.close(low);
}

// Where no lease can be had, every process is looked at as fuser does: a
// descriptor or a mapping of the file is found, in this process too unless
// it is the descriptor we hold, and an unrelated file is no match.
TEST_F(LeasePosix, OtherOpenersAreFoundByTheirDescriptorsAndMappings) {
    if (!posix::have_proc()) GTEST_SKIP() << "no /proc";
    struct Case {
        const char* name;
        enum { ChildDescriptor, ChildMapping, OwnOtherDescriptor, OwnSkippedDescriptor, Nobody } holder;
        bool found;
    };
    const Case cases[] = {
        {"another process's descriptor", Case::ChildDescriptor, true},
        {"another process's mapping, its descriptor closed", Case::ChildMapping, true},
        {"another descriptor of this process", Case::OwnOtherDescriptor, true},
        {"the descriptor we hold", Case::OwnSkippedDescriptor, false},
        {"nobody", Case::Nobody, false},
    };
    for (const Case& c : cases) {
        const stdfs::path file = dir_.path() / "held";
        test::write_file(file, std::string(8192, 'h'));
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        int own = -1;
        pid_t child = -1;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        if (c.holder == Case::ChildDescriptor || c.holder == Case::ChildMapping) {
            std::fflush(nullptr);
            child = ::fork();
            if (child == 0) {
                const int fd = ::open(file.c_str(), O_RDONLY);
                if (c.holder == Case::ChildMapping) {
                    if (::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) ::_exit(1);
                    ::close(fd);
                }
                (void)!::write(ready[1], "r", 1);
                ::pause();
                ::_exit(0);
            }
            char byte;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.name;
        } else if (c.holder != Case::Nobody) {
            own = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        }
        const posix::Openers found =
            posix::find_openers(st.st_dev, st.st_ino, c.holder == Case::OwnSkippedDescriptor ? own : -1);
        EXPECT_EQ(found.found, c.found) << c.name;
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (own >= 0) ::close(own);
        ::close(ready[0]);
        ::close(ready[1]);
        stdfs::remove(file);
    }
}

}  // namespace
}  // namespace quelm::os
