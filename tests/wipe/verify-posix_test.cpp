// --verify on loop-mounted images of real file systems, read back against
// their raw bytes afterwards: ext4 and xfs files (plain, fragmented, sparse
// with islands) verified at their old blocks, a btrfs file whose old blocks
// keep the old content (copy-on-write) reported so, a run as another user
// verified by reading the file back, and a signal during the read-back.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/posix/fault_shim.h"
#include "os/readback.h"
#include "support/temp_dir.h"
#include "wipe/disk_image-posix.h"

namespace quelm {
namespace {

constexpr std::size_t MIB = 1u << 20;
constexpr unsigned NOBODY = 65534;
const std::string MARKER = "verify-";

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0; }

// How many times the marker's records lie in the raw image.
std::size_t markers_in(const fs::path& image) {
    const std::string raw = test::read_file(image);
    std::size_t n = 0;
    for (std::size_t at = raw.find(MARKER); at != std::string::npos; at = raw.find(MARKER, at + 1)) ++n;
    return n;
}

// The number of extents FIEMAP reports for the file.
unsigned extents_of(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    fiemap map{};
    map.fm_length = ~0ULL;
    map.fm_flags = FIEMAP_FLAG_SYNC;
    const int r = ::ioctl(fd, FS_IOC_FIEMAP, &map);
    ::close(fd);
    return r == 0 ? map.fm_mapped_extents : 0;
}

void write_synced(int fd, const std::string& bytes, off_t at) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    ASSERT_EQ(::fsync(fd), 0);
}

enum class Layout { Plain, Fragmented, Sparse };

// The file to delete, with the marker's records as its data.
void make_file(const fs::path& file, Layout layout) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    switch (layout) {
        case Layout::Plain:
            write_synced(fd, records(MARKER + "p", int(3 * MIB / 16)), 0);
            break;
        case Layout::Fragmented: {
            // Pieces taken in turn with another file's: the allocator places them apart.
            const int other = ::open((file.string() + ".other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(other, 0);
            const std::string piece = records(MARKER + "f", int(64 * 1024 / 16));
            const std::string filler(piece.size(), 'B');
            for (int i = 0; i < 24; ++i) {
                write_synced(fd, piece, off_t(i * piece.size()));
                write_synced(other, filler, off_t(i * filler.size()));
            }
            ::close(other);
            break;
        }
        case Layout::Sparse:
            // Islands of data in a 64 MiB file that is mostly holes.
            ASSERT_EQ(::ftruncate(fd, off_t(64 * MIB)), 0);
            for (off_t at : {off_t(MIB), off_t(20 * MIB + 4096), off_t(63 * MIB)})
                write_synced(fd, records(MARKER + "s", int(300 * 1024 / 16)), at);
            break;
    }
    ::close(fd);
}

struct ImageCase {
    const char* name;
    const char* mkfs;
    const char* size;
    Layout layout;
    bool copy_on_write;  // the old blocks keep the old content
};

void PrintTo(const ImageCase& row, std::ostream* out) { *out << row.name; }

class VerifyImage : public OnDisk, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(VerifyImage, TheReportSaysWhatTheRawBlocksHold) {
    const ImageCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    const std::string tool = std::string(c.mkfs).substr(0, std::string(c.mkfs).find(' '));
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    Ext4Image disk(std::string(c.mkfs), "loop", c.size);
    const fs::path file = disk.mount / "secret.bin";
    make_file(file, c.layout);
    if (c.layout == Layout::Fragmented) {
        ASSERT_GE(extents_of(file), 2u) << "the fixture is not fragmented";
    }
    ASSERT_GT(markers_in(disk.image), 0u) << "the content never reached the image";

    const test::ChildResult r = delete_confirmed({"--verify", file.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(file)) << r.out;
    disk.unmount();
    const std::size_t left = markers_in(disk.image);
    if (c.copy_on_write) {
        EXPECT_NE(r.out.find("  " + file.string() + " \u2013 old content found at its old place on the disk\r\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("1 entries deleted, but their old content may remain"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("securely deleted"), std::string::npos) << r.out;
        // The report is true: the old content is still there.
        EXPECT_GT(left, 0u);
    } else {
        EXPECT_NE(r.out.find("1 entries securely deleted.\r\n  verified at the old blocks: 1\r\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(left, 0u) << "old content on the raw image, though the report verified it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyImage,
    ::testing::Values(ImageCase{"ext4_plain", "mkfs.ext4 -q -F", "96M", Layout::Plain, false},
                      ImageCase{"ext4_fragmented", "mkfs.ext4 -q -F", "96M", Layout::Fragmented, false},
                      ImageCase{"ext4_sparse_islands", "mkfs.ext4 -q -F", "96M", Layout::Sparse, false},
                      ImageCase{"xfs_plain", "mkfs.xfs -q -f", "300M", Layout::Plain, false},
                      ImageCase{"xfs_fragmented", "mkfs.xfs -q -f", "300M", Layout::Fragmented, false},
                      ImageCase{"xfs_sparse_islands", "mkfs.xfs -q -f", "300M", Layout::Sparse, false},
                      ImageCase{"btrfs_copy_on_write", "mkfs.btrfs -q -f", "160M", Layout::Plain, true}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// The places the backend gives hold the file's content on the device: the
// device offsets are right, on each layout and file system, btrfs's
// logical addresses mapped through its chunks included.
TEST_P(VerifyImage, OldPlacesHoldTheFilesContent) {
    const ImageCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    const std::string tool = std::string(c.mkfs).substr(0, std::string(c.mkfs).find(' '));
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    Ext4Image disk(std::string(c.mkfs), "loop", c.size);
    const fs::path file = disk.mount / "secret.bin";
    make_file(file, c.layout);
    const std::string content = test::read_file(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    os::ReadBackDisk& backend = os::real_read_back();
    os::Result<os::OldPlaces> places = backend.old_places(os::FileHandle{fd}, content.size());
    ASSERT_TRUE(places.ok()) << places.error().display();
    std::uint64_t compared = 0;
    constexpr std::size_t A = os::READ_BACK_ALIGNMENT, PIECE = 64 * 1024;
    alignas(A) static std::uint8_t buffer[PIECE + 2 * A];
    for (const os::PlacedRange& p : places->ranges) {
        for (std::uint64_t at = 0; at < p.length && p.file_offset + at < content.size(); at += PIECE) {
            // Uncached reads go in whole aligned blocks (an ext4 this small has blocks of 1 KiB).
            const std::uint64_t device_at = p.device_offset + at, start = device_at / A * A;
            const std::size_t skip = std::size_t(device_at - start);
            const std::size_t n = std::size_t(std::min<std::uint64_t>(PIECE, p.length - at));
            const std::size_t want = (skip + n + A - 1) / A * A;
            os::Result<std::size_t> got = backend.read_at(places->device, start, buffer, want);
            ASSERT_TRUE(got.ok() && *got == want) << "device offset " << start;
            const std::size_t real = std::size_t(std::min<std::uint64_t>(n, content.size() - p.file_offset - at));
            ASSERT_EQ(std::memcmp(buffer + skip, content.data() + p.file_offset + at, real), 0)
                << "file offset " << p.file_offset + at << " is not at device offset " << device_at;
            compared += real;
        }
    }
    backend.close_device(places->device);
    ::close(fd);
    // Holes hold no data and have no place; everything else does.
    std::uint64_t data = 0;
    for (char ch : content) data += ch != 0;
    EXPECT_GE(compared, data);
}

// Content still in the cache when the run begins has no old place on the
// disk: finding its old places must not write it there first, where a
// copy-on-write volume keeps it; the file is read back instead.
TEST_F(OnDisk, ContentStillInTheCacheIsNotWrittenOutToFindItsPlaces) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    if (!have("mkfs.btrfs")) GTEST_SKIP() << "mkfs.btrfs is not installed";
    Ext4Image disk("mkfs.btrfs -q -f", "loop", "160M");
    const fs::path file = disk.mount / "cached.bin";
    test::write_file(file, records(MARKER + "c", 60000));
    // A loaded machine may write it out before the run starts: then the case did not arise.
    if (!only_delayed(file)) GTEST_SKIP() << "the system wrote the file out before the run";
    const test::ChildResult r = delete_confirmed({"--verify", file.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(file)) << r.out;
    EXPECT_NE(r.out.find("  verified by reading the file back: 1\r\n"), std::string::npos) << r.out;
    disk.unmount();
    EXPECT_EQ(markers_in(disk.image), 0u) << "the cached content was written to the disk";
}

// Another user may not read the device: the file is read back instead, and said so.
TEST_F(OnDisk, AnotherUserIsVerifiedByReadingTheFileBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    if (!have("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    Ext4Image disk;
    ASSERT_EQ(::chmod(disk.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(disk.image.c_str(), 0600), 0);
    // The program as that user may run it, outside the build tree.
    const fs::path bin = disk.dir / "bin";
    fs::create_directory(bin);
    fs::copy_file(test::quelm_exe(), bin / "quelm");
    ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
    const fs::path own = disk.mount / "own";
    fs::create_directory(own);
    const fs::path file = own / "secret.bin";
    make_file(file, Layout::Plain);
    ASSERT_EQ(::chown(own.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chown(file.c_str(), NOBODY, NOBODY), 0);

    test::ChildRun run;
    run.args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY), "--clear-groups",
                (bin / "quelm").string(), "--verify", file.string()};
    run.cwd = own;
    run.env = {{"QUELM_LANG", "en"}, {"HOME", "/nonexistent"}};
    const test::ChildResult r = test::run_in_terminal("/usr/bin/setpriv", run, test::confirm_deletion());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(file)) << r.out;
    EXPECT_NE(r.out.find("  verified by reading the file back: 1\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("verified at the old blocks"), std::string::npos) << r.out;
    disk.unmount();
    EXPECT_EQ(markers_in(disk.image), 0u);
}

// A signal during the read-back stops it at the next chunk; the report says
// the content is overwritten (the raw image agrees) and that it was not
// verified, and names the entry not reached.
TEST_F(OnDisk, ASignalDuringTheReadBackReportsTruly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an image";
    Ext4Image disk("mkfs.ext4 -q -F", "loop", "160M");
    const fs::path big = disk.mount / "big.bin", after = disk.mount / "after.bin";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        write_synced(fd, records(MARKER + "b", int(64 * MIB / 16)), 0);
        ::close(fd);
    }
    test::write_file(after, "not reached");

    test::ChildRun run;
    run.args = {"--verify", big.string(), after.string()};
    run.env = {{"QUELM_LANG", "en"}};
    test::use_fault_shim(run, "slow-read");
    test::TerminalSession session = test::confirm_deletion();
    session.signal_after = "<reading back>";
    session.signals = {{0, SIGINT}};
    const test::ChildResult r = test::run_in_terminal(test::quelm_exe(), run, session);

    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(fs::exists(big)) << r.out;
    EXPECT_NE(r.out.find("1 entries securely deleted.\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + big.string() +
                         " \u2013 not verified: stopped during the read-back; the content is overwritten\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  NOT deleted: " + after.string() + " \u2013 interrupted \u2013 not touched\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(after));
    disk.unmount();
    EXPECT_EQ(markers_in(disk.image), 0u) << "the report says overwritten, the raw image holds the old content";
}

}  // namespace
}  // namespace quelm
