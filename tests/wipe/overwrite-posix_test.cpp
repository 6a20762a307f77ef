// What the overwrite reaches on a real Linux disk: only the allocated ranges
// of sparse files, nothing of a file another process holds open, and, read
// back from the raw blocks of a loop-mounted ext4 image, none of the deleted
// content.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` at `offset` of an existing file.
void write_at(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    ::close(fd);
}

// `count` numbered records "<tag>-000001|" ... as one string.
std::string records(const std::string& tag, int count) {
    std::string out;
    char record[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(record, sizeof record, "%s-%06d|", tag.c_str(), i);
        out += record;
    }
    return out;
}

TEST(OverwritePosix, SparseFileOnlyItsDataIsWritten) {
    test::TempDir dir;
    const fs::path file = dir / "sparse.img";
    test::write_file(file, "");
    fs::resize_file(file, 64u << 20);
    write_at(file, 32u << 20, std::string(4096, 'd'));
    write_at(file, (64u << 20) - 4096, std::string(4096, 'e'));
    const PlanEntry entry = test::entry_for(file);
    ASSERT_EQ(entry.identity.size, 64u << 20);

    test::SeamFs seam;
    test::UseSeam use(seam);
    RandomSource source = RandomSource::with_key(test::TEST_KEY);
    std::uint64_t progress = 0;
    const EntryResult result = wipe_file(entry, source, [&](std::uint64_t n) { progress += n; });
    EXPECT_EQ(result.kind, EntryResult::Kind::Removed) << result.reason;
    EXPECT_EQ(seam.bytes_written(), 8192u) << "holes were written";
    EXPECT_EQ(progress, 8192u);
    EXPECT_FALSE(fs::exists(file));
}

// Someone opening the file while it is overwritten breaks our write lease: the
// kernel tells us with SIGIO, which must not end the process; the opener waits
// until the file is closed, after its name is gone.
TEST(OverwritePosix, AnOpenerDuringTheOverwriteWaitsAndEndsNothing) {
    test::TempDir dir;
    const fs::path file = dir / "big.bin";
    test::write_file(file, std::string(8u << 20, 'x'));
    const PlanEntry entry = test::entry_for(file);

    pid_t opener = -1;
    RandomSource source = RandomSource::with_key(test::TEST_KEY);
    const EntryResult result = wipe_file(entry, source, [&](std::uint64_t) {
        if (opener != -1) return;
        std::fflush(nullptr);
        opener = ::fork();
        if (opener == 0) {
            // Another program: it must not share our descriptors (and with them the lease).
            ::execl("/bin/sh", "sh", "-c", "exec 3<\"$0\"", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // long enough for the open to reach the lease
    });
    EXPECT_EQ(result.kind, EntryResult::Kind::Removed) << result.reason;
    EXPECT_FALSE(fs::exists(file));
    ASSERT_GT(opener, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(opener, &status, 0), opener);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A file that another program holds open is not touched (Windows refuses it
// with a sharing violation; Linux with the write lease it cannot have).
TEST(OverwritePosix, FileHeldOpenByAnotherProgramIsRefused) {
    test::TempDir dir;
    const fs::path file = dir / "held.log";
    test::write_file(file, "held open");
    const int held = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);

    test::ChildRun run;
    run.args = {file.string()};
    run.env = {{"QUELM_LANG", "en"}};
    test::TerminalSession session = test::confirm_deletion();
    const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run, session);
    ::close(held);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("NOT deleted: " + file.string() + " \xe2\x80\x93 in use by another process: "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(test::read_file(file), "held open");
}

// Runs a shell command; its failure fails the test.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The whole image, to search for what must be gone.
std::string image_bytes(const fs::path& image) { return test::read_file(image); }

// A loop-mounted ext4 image of its own, unmounted and removed at the end.
struct Ext4Image {
    test::TempDir dir;
    fs::path image = dir / "disk.img";
    fs::path mount = dir / "mnt";
    bool mounted = false;
    Ext4Image() {
        fs::create_directory(mount);
        shell("truncate -s 96M " + image.string() + " && mkfs.ext4 -q -F " + image.string());
        shell("mount -o loop " + image.string() + " " + mount.string());
        mounted = true;
    }
    void unmount() {
        if (mounted) shell("umount " + mount.string());
        mounted = false;
    }
    ~Ext4Image() { unmount(); }
};

TEST(OverwritePosix, RawImageHoldsNoneOfTheDeletedContent) {
    Ext4Image disk;
    const fs::path set = disk.mount / "set", keep = disk.mount / "keep";
    fs::create_directories(set);
    fs::create_directories(keep);
    test::write_file(set / "QNAME-small-file.txt", records("QRAWsmall", 300));
    test::write_file(set / "QNAME-big-file.bin", records("QRAWbig", 3 * 1048576 / 16 + 77));
    const fs::path sparse = set / "QNAME-sparse-file.img";
    test::write_file(sparse, "");
    fs::resize_file(sparse, 1ull << 30);
    write_at(sparse, 512u << 20, records("QRAWsparse", 256));
    test::write_file(set / "QNAME-hard-file.txt", records("QRAWhard", 200));
    fs::create_hard_link(set / "QNAME-hard-file.txt", keep / "other-name.txt");
    const fs::path growing = set / "QNAME-growing.log";
    test::write_file(growing, "");
    shell("sync");

    // Appends numbered records, each through an open of its own, and notes the
    // ones that landed while the file still had its name.
    const fs::path named_log = disk.dir / "named.txt";
    std::fflush(nullptr);
    const pid_t appender = ::fork();
    if (appender == 0) {
        FILE* log = std::fopen(named_log.c_str(), "w");
        for (int i = 0; i < 1000000; ++i) {
            const int fd = ::open(growing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0) break;
            char record[32];
            const int n = std::snprintf(record, sizeof record, "QRAWgrow-%06d|", i);
            const bool wrote = ::write(fd, record, std::size_t(n)) == n;
            struct stat st;
            const bool named = ::fstat(fd, &st) == 0 && st.st_nlink > 0;
            ::close(fd);
            if (wrote && named) std::fprintf(log, "%06d\n", i), std::fflush(log);
            ::usleep(2000);
        }
        std::fclose(log);
        ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    struct statvfs before;
    ASSERT_EQ(::statvfs(disk.mount.c_str(), &before), 0);
    test::ChildRun run;
    run.args = {set.string()};
    run.env = {{"QUELM_LANG", "en"}};
    test::TerminalSession session = test::confirm_deletion();
    const test::ChildResult result = test::run_in_terminal(test::quelm_exe(), run, session);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(appender, SIGKILL);
    ::waitpid(appender, nullptr, 0);

    // Everything went, except perhaps the growing file (held open for a moment
    // by its appender) and with it its folder.
    const bool growing_refused = fs::exists(growing);
    EXPECT_EQ(result.status, growing_refused ? 1 : 0) << result.out;
    EXPECT_EQ(fs::exists(set), growing_refused);
    if (growing_refused) {
        EXPECT_NE(result.out.find("in use by another process"), std::string::npos) << result.out;
    }
    EXPECT_EQ(test::read_file(keep / "other-name.txt"), records("QRAWhard", 200));
    struct statvfs after;
    ASSERT_EQ(::statvfs(disk.mount.c_str(), &after), 0);
    EXPECT_GE(after.f_bfree + 64, before.f_bfree) << "the run took space it did not give back";
    disk.unmount();

    const std::string raw = image_bytes(disk.image);
    ASSERT_GT(raw.size(), 90u << 20);
    for (const char* gone : {"QRAWsmall-", "QRAWbig-", "QRAWsparse-"}) {
        EXPECT_EQ(raw.find(gone), std::string::npos) << gone << " is still on the disk";
    }
    EXPECT_NE(raw.find("QRAWhard-"), std::string::npos) << "the hard-linked content belongs to its other name";
    if (!growing_refused) {
        int named = 0;
        std::FILE* log = std::fopen(named_log.c_str(), "r");
        ASSERT_NE(log, nullptr);
        char line[32];
        while (std::fgets(line, sizeof line, log)) {
            ++named;
            const std::string record = "QRAWgrow-" + std::string(line, 6) + "|";
            EXPECT_EQ(raw.find(record), std::string::npos) << record << " was written while named and is still there";
        }
        std::fclose(log);
        EXPECT_GT(named, 0) << "nothing was appended while the file had its name";
    }

    // A measurement, not a promise: the old names may survive in the folder's blocks.
    int names_left = 0;
    for (const char* name : {"QNAME-small-file.txt", "QNAME-big-file.bin", "QNAME-sparse-file.img",
                             "QNAME-hard-file.txt", "QNAME-growing.log"}) {
        if (raw.find(name) != std::string::npos) ++names_left;
    }
    std::printf("[ measured ] original names still readable in the image: %d of 5\n", names_left);
    RecordProperty("names_left_in_image", names_left);
}

}  // namespace
}  // namespace quelm
