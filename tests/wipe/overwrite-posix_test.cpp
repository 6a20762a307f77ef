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
#include <numeric>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <thread>

#include "os/lease.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe.h"
#include "support/posix/root.h"
#include "wipe/disk_image-posix.h"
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

class OverwritePosix : public OnDisk {};

TEST_F(OverwritePosix, SparseFileOnlyItsDataIsWritten) {
    const fs::path file = dir / "sparse.img";
    test::write_file(file, "");
    fs::resize_file(file, 64u << 20);
    write_at(file, 32u << 20, std::string(4096, 'd'));
    write_at(file, (64u << 20) - 4096, std::string(4096, 'e'));
    const PlanEntry entry = test::entry_for(file);
    ASSERT_EQ(entry.identity.size, 64u << 20);

    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
    EXPECT_EQ(seam.bytes_written(), 8192u) << "holes were written";
    EXPECT_EQ(std::accumulate(wiping.chunks.begin(), wiping.chunks.end(), std::uint64_t{0}), 8192u);
    EXPECT_FALSE(fs::exists(file));
}

// Someone opening the file while it is overwritten breaks our write lease:
// the kernel tells us with SIGIO, which must not end the process, and holds
// the opener back for its break time (45 s by default). The rest of the file
// takes far less, so it is written and flushed first: the entry is destroyed
// and says it was opened, and a reader let in afterwards reads none of the
// old content. A non-blocking opener (a second quelm) is refused at once and
// costs the run nothing.
struct OpenerCase {
    const char* name;
    int flags;
    bool waits;  // blocks until we let it in
};

// A row reads as its name in the test list and in failures.
void PrintTo(const OpenerCase& row, std::ostream* out) { *out << row.name; }

class OverwriteOpener : public OnDisk, public ::testing::WithParamInterface<OpenerCase> {};

// The exit code of an opener that read the whole file: how many of its bytes
// were the original ones (at most 200), or 250 + errno when it could not open it.
int read_and_count(const fs::path& file, int flags, char original) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return 250 + (errno == EWOULDBLOCK ? 1 : errno == ENOENT ? 2 : 3);
    if ((flags & O_ACCMODE) == O_WRONLY) return 0;
    int count = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) count += buffer[i] == original;
    }
    return count > 200 ? 200 : count;
}

TEST_P(OverwriteOpener, IsOutrunAndSeesNoneOfTheOldContent) {
    const OpenerCase& c = GetParam();
    if (quelm::os::real_fs().lease_break_ms() < 10'000)
        GTEST_SKIP() << "the kernel's lease-break time is too short to outrun here";
    os::prepare_leases();
    const fs::path file = dir / "big.bin";
    // Bytes the random stream shows about once in 256: far fewer than the opener would count.
    test::write_file(file, std::string(64u << 20, 'x'));
    const PlanEntry entry = test::entry_for(file);

    pid_t opener = -1;
    int chunks = 0, opener_status = -1;
    const auto started = std::chrono::steady_clock::now();
    wiping.on_chunk = [&](std::uint64_t) {
        ++chunks;
        if (opener != -1 || chunks != 4) return;
        std::fflush(nullptr);
        opener = ::fork();
        if (opener == 0) {
            // Another program: it must not keep our descriptors (and with them the lease).
            ::close_range(3, ~0u, 0);
            ::_exit(read_and_count(file, c.flags, 'x'));
        }
        if (c.waits) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // long enough for the open to reach the lease
        } else {
            ::waitpid(opener, &opener_status, 0);
        }
    };
    const EntryResult result = wiping.wipe(entry);
    EXPECT_EQ(test::removal_of(result), Removal::OpenedMeanwhile) << c.name << ": " << test::failure_text(result);
    EXPECT_EQ(chunks, 64) << c.name << ": stopped writing at the break";
    EXPECT_FALSE(fs::exists(file)) << c.name;
    ASSERT_GT(opener, 0);
    if (c.waits) {
        ASSERT_EQ(::waitpid(opener, &opener_status, 0), opener);
    }
    ASSERT_TRUE(WIFEXITED(opener_status)) << opener_status;
    if (c.waits) {
        // Let in after the overwrite, it read only new bytes (or nothing, after the cut).
        EXPECT_LT(WEXITSTATUS(opener_status), 250) << c.name << ": could not open the file";
        EXPECT_LT(WEXITSTATUS(opener_status), 20) << c.name << ": read original bytes";
    } else {
        EXPECT_EQ(WEXITSTATUS(opener_status), 251) << c.name << ": not refused at once";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "waited for the lease-break time";
}

INSTANTIATE_TEST_SUITE_P(Openers, OverwriteOpener,
                         ::testing::Values(OpenerCase{"blocking_reader", O_RDONLY, true},
                                           OpenerCase{"nonblocking_reader", O_RDONLY | O_NONBLOCK, false},
                                           OpenerCase{"nonblocking_writer", O_WRONLY | O_NONBLOCK, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that another program holds open is not touched (Windows refuses it
// with a sharing violation; Linux with the write lease it cannot have).
TEST_F(OverwritePosix, FileHeldOpenByAnotherProgramIsRefused) {
    const fs::path file = dir / "held.log";
    test::write_file(file, "held open");
    const int held = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);

    const test::ChildResult result = delete_confirmed({file.string()});
    ::close(held);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("NOT deleted: " + file.string() + " \xe2\x80\x93 in use by another process: "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(test::read_file(file), "held open");
}

// The whole image, to search for what must be gone.
std::string image_bytes(const fs::path& image) { return test::read_file(image); }

TEST_F(OverwritePosix, RawImageHoldsNoneOfTheDeletedContent) {
    NEEDS_ROOT("mounting an image", {"mkfs.ext4"});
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
    const test::ChildResult result = delete_confirmed({set.string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(appender, SIGKILL);
    ::waitpid(appender, nullptr, 0);

    // Everything went, except perhaps the growing file (held open for a moment
    // by its appender) and with it its folder.
    const bool growing_refused = fs::exists(growing);
    EXPECT_EQ(result.status, growing_refused ? 1 : 0) << result.out;
    EXPECT_EQ(fs::exists(set), growing_refused);
    // Refused at the open, or the appender's next open broke the lease during the overwrite.
    if (growing_refused) {
        EXPECT_TRUE(result.out.find("in use by another process") != std::string::npos ||
                    result.out.find("QNAME-growing.log \xe2\x80\x93 opened by another program while being "
                                    "overwritten \xe2\x80\x93 NOT deleted") != std::string::npos)
            << result.out;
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

// Blocks zeroed with fallocate's zero-range (what a VM's write-zeroes does to
// a raw image) read back as zeros, but on ext4 the extents are only marked
// unwritten: the old bytes stay in the file's blocks until written over. (xfs
// frees the blocks and allocates new ones: the old bytes are in free space,
// which no overwrite of the file reaches.)
struct ZeroRangeCase {
    const char* name;
    const char* mkfs;
};

// A row reads as its name in the test list and in failures.
void PrintTo(const ZeroRangeCase& row, std::ostream* out) { *out << row.name; }

class OverwriteZeroRange : public OnDisk, public ::testing::WithParamInterface<ZeroRangeCase> {};

TEST_P(OverwriteZeroRange, RawImageHoldsNoneOfTheZeroedContent) {
    const ZeroRangeCase& c = GetParam();
    NEEDS_ROOT("mounting an image", {std::string_view(c.mkfs).substr(0, std::string_view(c.mkfs).find(' '))});
    Ext4Image disk(c.mkfs);
    const fs::path file = disk.mount / "vm-disk.raw";
    test::write_file(file, records("QZEROrange", 4 * 1048576 / 18));
    shell("sync && fallocate --zero-range --offset 0 --length " + std::to_string(fs::file_size(file)) + " " +
          file.string() + " && sync");
    // Not read back through the file: cached pages would make SEEK_DATA call the range data.
    ASSERT_NE(image_bytes(disk.image).find("QZEROrange-"), std::string::npos) << "the zero-range freed the blocks";

    const test::ChildResult result = delete_confirmed({file.string()});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_FALSE(fs::exists(file));
    disk.unmount();

    const std::string raw = image_bytes(disk.image);
    EXPECT_EQ(raw.find("QZEROrange-"), std::string::npos) << c.name << ": the zeroed content is still on the disk";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OverwriteZeroRange,
                         ::testing::Values(ZeroRangeCase{"ext4", "mkfs.ext4 -q -F"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file system writes elsewhere, the review says so per volume
// before the question, and the report counts the entries apart: none of them
// is called securely deleted. Status stays 0.
struct MediumCase {
    const char* name;
    const char* tool;   // skipped when missing
    const char* note;   // the kind as the note names it
};

// A row reads as its name in the test list and in failures.
void PrintTo(const MediumCase& row, std::ostream* out) { *out << row.name; }

class MediumNote : public OnDisk, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(MediumNote, ShownBeforeConfirmingAndCountedApart) {
    const MediumCase& c = GetParam();
    NEEDS_ROOT("mounting a volume", {c.tool});
    std::optional<Ext4Image> disk;
    fs::path volume, set;
    std::string overlay_mount;
    if (std::string(c.name) == "btrfs") {
        disk.emplace("mkfs.btrfs -q -f", "loop", "128M");
        volume = disk->mount;
    } else {
        for (const char* d : {"lower", "upper", "work", "merged"}) fs::create_directory(dir / d);
        volume = dir / "merged";
        shell("mount -t overlay overlay -o lowerdir=" + (dir / "lower").string() +
              ",upperdir=" + (dir / "upper").string() + ",workdir=" + (dir / "work").string() + " " +
              volume.string());
        overlay_mount = volume.string();
    }
    struct Unmount {
        std::string path;
        ~Unmount() {
            if (!path.empty()) std::system(("umount " + path).c_str());
        }
    } unmount{overlay_mount};
    set = volume / "set";
    fs::create_directories(set);
    test::write_file(set / "b.txt", "second");

    const std::string note = "\xe2\x9a\xa0 " + volume.string() + ": " + c.note +
                             " \xe2\x80\x93 an overwrite may not reach the old content there; only full-disk "
                             "encryption protects it.";
    const test::ChildResult planned = dry_run(set);
    EXPECT_EQ(planned.status, 0) << planned.err;
    const std::size_t at = planned.out.find("\n\n" + note + "\n\n");
    EXPECT_NE(at, std::string::npos) << planned.out;
    EXPECT_LT(at, planned.out.find("file(s)")) << "the note comes before the counts";
    EXPECT_EQ(planned.out.find(note), planned.out.rfind(note)) << "one note per volume";

    const test::ChildResult result = delete_confirmed({set.string()});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find(note), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2 entries deleted, but their old content may remain on the medium (see the note above)."),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("securely deleted"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(set));
}

INSTANTIATE_TEST_SUITE_P(Media, MediumNote,
                         ::testing::Values(MediumCase{"btrfs", "mkfs.btrfs", "copy-on-write file system (btrfs)"},
                                           MediumCase{"overlay", "mount", "overlay file system"}),
                         [](const auto& info) { return std::string(info.param.name); });

// On ext4 nothing is noted: the review and the report read as they always have.
TEST_F(OverwritePosix, Ext4ShowsNoMediumNoteAndSaysSecurelyDeleted) {
    NEEDS_ROOT("mounting an image", {"mkfs.ext4"});
    Ext4Image disk;
    const fs::path set = disk.mount / "set";
    fs::create_directories(set);
    test::write_file(set / "a.txt", "first");
    const test::ChildResult planned = dry_run(set);
    EXPECT_EQ(planned.out, "\nThe following will be PERMANENTLY deleted:\n  " + (set / "a.txt").string() + "\n  " +
                               set.string() + "\n\n1 file(s), 1 folder(s), 0 link(s), 5 B to overwrite.\n"
                               "(--dry-run: nothing deleted)\n");
    const test::ChildResult result = delete_confirmed({set.string()});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("2 entries securely deleted.\r\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("may remain"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace quelm
