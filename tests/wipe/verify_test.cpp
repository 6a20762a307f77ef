// Reading an overwrite back through the seam: the real file read back, and a
// read-back that lies, a device whose old places hold other data, a device
// that cannot be read, a file that cannot, and a stop in the middle.
#include "wipe/verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// The real read-back of the file, with a device of the test's own: the file
// itself (its old places are where it is overwritten), or bytes in memory
// that the overwrite never reaches (it went elsewhere). Faults by choice.
class FakeReadBack : public os::ReadBackDisk {
public:
    enum class Device { None, TheFile, InMemory, Unreadable };
    Device device = Device::None;
    std::string memory;                              // for InMemory, mapped from its start
    std::optional<std::uint64_t> file_lies_at;       // a byte of the file read back otherwise than on the disk
    std::optional<os::NoReadBack> no_read_back;      // read_past_cache fails so
    std::function<void(std::uint64_t offset)> on_file_read;  // before each read of the file
    int device_reads = 0, file_reads = 0, devices_closed = 0;

    os::Result<os::OldPlaces> old_places(os::FileHandle file, std::uint64_t size) override {
        if (device == Device::None) return os::OsError::found(os::ErrorKind::Unexpected);
        file_ = file;
        return os::OldPlaces{DEVICE, {{0, 0, size}}};
    }
    os::Result<void, os::NoReadBack> read_past_cache(os::FileHandle file) override {
        if (no_read_back) return *no_read_back;
        return real_.read_past_cache(file);
    }
    os::Result<std::size_t> read_at(os::FileHandle h, std::uint64_t offset, void* buffer, std::size_t size) override {
        if (h == DEVICE) {
            ++device_reads;
            if (device == Device::Unreadable) return os::OsError::found(os::ErrorKind::Unexpected);
            if (device == Device::TheFile) return real_.read_at(file_, offset, buffer, size);
            const std::size_t n = offset >= memory.size() ? 0 : std::min<std::size_t>(size, memory.size() - offset);
            std::memcpy(buffer, memory.data() + offset, n);
            return n;
        }
        ++file_reads;
        if (on_file_read) on_file_read(offset);
        os::Result<std::size_t> got = real_.read_at(h, offset, buffer, size);
        if (got && file_lies_at && *file_lies_at >= offset && *file_lies_at < offset + *got)
            static_cast<std::uint8_t*>(buffer)[*file_lies_at - offset] ^= 0x5a;
        return got;
    }
    void close_device(os::FileHandle d) override {
        if (d == DEVICE) ++devices_closed;
    }

private:
    static constexpr os::FileHandle DEVICE = 0x7e57;
    os::ReadBackDisk& real_ = os::real_read_back();
    os::FileHandle file_ = os::NO_FILE;
};

struct VerifyCase {
    const char* name;
    std::size_t size;
    FakeReadBack::Device device;
    std::optional<std::uint64_t> file_lies_at;
    std::optional<os::NoReadBack> no_read_back;
    bool stop_in_read_back;
    // Expected: the entry fails with ReadBackDiffers (its name kept), or is removed with this verification.
    bool fails;
    Verification verification;
    Unverified why;
    bool device_read, file_read;
};

void PrintTo(const VerifyCase& row, std::ostream* out) { *out << row.name; }

class VerifyOverwrite : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyOverwrite, ReportsWhatTheReadBackShowed) {
    const VerifyCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir / "f.bin";
    const std::string old_content(c.size, 'o');
    test::write_file(file, old_content);
    const PlanEntry entry = test::entry_for(file);

    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    FakeReadBack disk;
    disk.device = c.device;
    disk.memory = old_content;
    disk.file_lies_at = c.file_lies_at;
    disk.no_read_back = c.no_read_back;
    bool reading_back = false;
    disk.on_file_read = [&](std::uint64_t) { reading_back = true; };
    if (c.stop_in_read_back) wiping.stop = [&] { return reading_back; };
    // The keystream is made again on the second thread while the disk is read, as in a run.
    KeystreamPipeline pipeline;
    wiping.source.attach(&pipeline);
    ReadBack read_back(disk);
    WipeContext context = wiping.context();
    context.verify = &read_back;

    const EntryResult result = wipe_file(context, entry);
    wiping.source.attach(nullptr);
    EXPECT_EQ(disk.device_reads > 0, c.device_read);
    EXPECT_EQ(disk.file_reads > 0, c.file_read);
    EXPECT_EQ(disk.devices_closed, c.device == FakeReadBack::Device::None ? 0 : 1) << "the device was not let go";
    if (c.fails) {
        ASSERT_FALSE(result.ok()) << "removed although the read-back differs";
        EXPECT_EQ(result.error().kind, ReasonKind::ReadBackDiffers) << test::failure_text(result);
        EXPECT_TRUE(fs::exists(file)) << "the name went although the content may remain";
        EXPECT_NE(test::read_file(file), old_content) << "the overwrite itself was written";
        return;
    }
    ASSERT_TRUE(result.ok()) << test::failure_text(result);
    EXPECT_EQ(result->how, Removal::Removed);
    EXPECT_EQ(int(result->verified.kind), int(c.verification));
    EXPECT_EQ(int(result->verified.why), int(c.why));
    EXPECT_FALSE(fs::exists(file));
}

constexpr std::size_t MIB = CHUNK_SIZE;
using D = FakeReadBack::Device;
using V = Verification;
using U = Unverified;

INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyOverwrite,
    ::testing::Values(
        VerifyCase{"file read back", 3 * MIB + 5, D::None, {}, {}, false, false, V::ByReadingBack, U::None, false,
                   true},
        VerifyCase{"the file read back lies in its last chunk", 3 * MIB + 5, D::None, 3 * MIB + 1, {}, false, true,
                   V::NotAsked, U::None, false, true},
        VerifyCase{"the file read back lies in its first byte", 4096, D::None, 0, {}, false, true, V::NotAsked,
                   U::None, false, true},
        VerifyCase{"old places hold what was written", 2 * MIB + 7, D::TheFile, {}, {}, false, false, V::AtOldBlocks,
                   U::None, true, false},
        VerifyCase{"old places hold the old content, the file what was written", 2 * MIB + 7, D::InMemory, {}, {},
                   false, false, V::OldContentFound, U::None, true, true},
        VerifyCase{"old places and the file hold other data", 2 * MIB + 7, D::InMemory, 100, {}, false, true,
                   V::NotAsked, U::None, true, true},
        VerifyCase{"the device cannot be read: the file is", 70000, D::Unreadable, {}, {}, false, false,
                   V::ByReadingBack, U::None, true, true},
        VerifyCase{"the file may not be read", 70000, D::None, {}, os::NoReadBack::NotReadable, false, false,
                   V::NotVerified, U::NotReadable, false, false},
        VerifyCase{"the file system cannot pass its cache", 70000, D::None, {}, os::NoReadBack::CacheNotPassed,
                   false, false, V::NotVerified, U::CacheNotPassed, false, false},
        VerifyCase{"a stop during the read-back", 3 * MIB, D::None, {}, {}, true, false, V::NotVerified, U::Stopped,
                   false, true}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Without verification nothing is read back, and the entry says it was not asked.
TEST(VerifyOverwrite, NotAskedReadsNothing) {
    test::TempDir dir;
    const fs::path file = dir / "f.bin";
    test::write_file(file, std::string(70000, 'o'));
    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(test::entry_for(file));
    ASSERT_TRUE(result.ok()) << test::failure_text(result);
    EXPECT_EQ(int(result->verified.kind), int(Verification::NotAsked));
}

// A stop during the read-back stops within a chunk, not at the end of the file.
TEST(VerifyOverwrite, AStopDuringTheReadBackReadsNoFurtherChunk) {
    test::TempDir dir;
    const fs::path file = dir / "f.bin";
    test::write_file(file, std::string(8 * MIB, 'o'));
    test::SeamFs seam;
    test::SeamWipe wiping(seam);
    FakeReadBack disk;
    std::vector<std::uint64_t> read_at;
    disk.on_file_read = [&](std::uint64_t offset) { read_at.push_back(offset); };
    wiping.stop = [&] { return !read_at.empty(); };
    ReadBack read_back(disk);
    WipeContext context = wiping.context();
    context.verify = &read_back;
    const EntryResult result = wipe_file(context, test::entry_for(file));
    ASSERT_TRUE(result.ok()) << test::failure_text(result);
    EXPECT_EQ(int(result->verified.why), int(Unverified::Stopped));
    EXPECT_EQ(read_at, std::vector<std::uint64_t>{0}) << "chunks were read after the stop";
}

// The run counts each kind, and an overwrite that went elsewhere is no secure deletion.
TEST(VerifyRun, CountsEachKindAndTakesBackTheSecureDeletionOfOldContentFound) {
    test::TempDir dir;
    std::vector<PlanEntry> entries;
    for (const char* name : {"a", "b"}) {
        test::write_file(dir / name, std::string(9000, 'o'));
        entries.push_back(test::entry_for(dir / name));
    }
    test::SeamFs seam;
    // The first file's old places are read from memory (never overwritten), the second has none to read.
    int opened = 0;
    struct Switching : FakeReadBack {
        int* opened;
        os::Result<os::OldPlaces> old_places(os::FileHandle f, std::uint64_t size) override {
            device = (*opened)++ == 0 ? Device::InMemory : Device::None;
            return FakeReadBack::old_places(f, size);
        }
    } switching;
    switching.opened = &opened;
    switching.memory = std::string(9000, 'o');
    RunObserver quiet;
    const Outcome o = run_plan(entries, 18000, seam.disk(), seam, quiet, &switching);
    EXPECT_TRUE(o.failures.empty());
    EXPECT_EQ(o.deleted, 2u);
    EXPECT_EQ(o.old_content_found, std::vector<PathString>{entries[0].path});
    EXPECT_EQ(o.verified_by_reading_back, 1u);
    EXPECT_EQ(o.verified_at_old_blocks, 0u);
    EXPECT_EQ(o.old_content_may_remain, 1u);
    EXPECT_EQ(securely_deleted(o), 1u);
}

}  // namespace
}  // namespace quelm
