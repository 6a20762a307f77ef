// A file whose holes the system does not tell is written whole: before its
// first byte, the overwrite must fit in what its volume has free.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "plan/refusal.h"
#include "support/temp_dir.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t SIZE = 20000;

// The real disk, answering the room question as a chosen system would.
class RoomFs : public test::SeamFs {
public:
    std::optional<os::OverwriteRoom> answer;
    std::optional<os::OverwriteRoom> room(const os::Folder&, os::FileHandle) override { return answer; }
};

struct RoomCase {
    const char* name;
    std::optional<os::OverwriteRoom> answer;
    bool fits;
};

void PrintTo(const RoomCase& row, std::ostream* out) { *out << row.name; }

class WipeRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(WipeRoom, AnOverwriteThatCannotFitFailsBeforeItsFirstByte) {
    test::TempDir dir;
    const fs::path file = dir / "sparse.img";
    const std::string secret(SIZE, 's');
    test::write_file(file, secret);
    const PlanEntry entry = test::entry_for(file);

    RoomFs seam;
    seam.answer = GetParam().answer;
    test::SeamWipe wiping(seam);
    const EntryResult result = wiping.wipe(entry);
    if (GetParam().fits) {
        EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
        EXPECT_EQ(seam.bytes_written(), SIZE);
        EXPECT_FALSE(fs::exists(file));
        return;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ReasonKind::NoRoomToOverwrite);
    EXPECT_EQ(describe(result.error(), Lang::English), "not enough free space to overwrite – not touched");
    EXPECT_TRUE(seam.writes.empty());
    EXPECT_TRUE(seam.renamed_to.empty());
    EXPECT_EQ(test::read_file(file), secret);
}

// 4096 bytes allocated of 20000: writing it whole takes 15904 more.
INSTANTIATE_TEST_SUITE_P(
    Answers, WipeRoom,
    ::testing::Values(
        RoomCase{"holes unknown and one byte short of room", os::OverwriteRoom{false, 4096, 15903}, false},
        RoomCase{"holes unknown and no room at all", os::OverwriteRoom{false, 0, 0}, false},
        RoomCase{"holes unknown and exactly the room needed", os::OverwriteRoom{false, 4096, 15904}, true},
        RoomCase{"holes known: only data is written", os::OverwriteRoom{true, 4096, 0}, true},
        RoomCase{"allocation covers the size", os::OverwriteRoom{false, SIZE, 0}, true},
        RoomCase{"the system cannot tell", std::nullopt, true}),
    [](const auto& info) { return test::test_name(info.param.name); });

}  // namespace
}  // namespace quelm
