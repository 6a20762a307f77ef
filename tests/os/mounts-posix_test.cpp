// The mount table as the kernel writes it: fields, escapes, lines cut short.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "os/posix/mounts-posix.h"

namespace quelm::os::posix {
namespace {

// Feeds parse_mountinfo a table built from single lines and compares the mounts that come out, in
// order, with those expected from the kept lines. A second test reads the running system's own
// table through read_mounts.
TEST(MountTable, PointsAreUnescapedAndLinesCutShortAreSkipped) {
    // Escapes are a backslash and three octal digits: \040 is 4 * 8 = 32, a blank, and \134 is 64
    // + 3 * 8 + 4 = 92, a backslash. "\9x" and the two-digit "\47" do not fit that form.
    const struct {
        const char* line;
        bool kept;
        std::string point;
        bool device_known;
        unsigned major, minor;
    } cases[] = {
        {"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", true, "/", true, 8, 1},
        {"30 22 0:45 / /mnt/with\\040blank\\011tab rw - tmpfs tmpfs rw", true, "/mnt/with blank\ttab", true, 0, 45},
        {"31 22 0:46 / /mnt/back\\134slash\\012line rw - tmpfs x rw", true, "/mnt/back\\slash\nline", true, 0, 46},
        // Not an escape the kernel writes: kept as it stands.
        {"32 22 0:47 / /mnt/odd\\9x\\47 rw - tmpfs x rw", true, "/mnt/odd\\9x\\47", true, 0, 47},
        // The mount point the last field.
        {"33 22 259:3 / /boot", true, "/boot", true, 259, 3},
        {"34 22 bad / /mnt/nodev rw", true, "/mnt/nodev", false, 0, 0},
        {"35 22 0:48 /", false, "", false, 0, 0},
        {"", false, "", false, 0, 0},
    };
    std::string table;
    std::vector<Mount> expected;
    for (const auto& c : cases) {
        table += std::string(c.line) + "\n";
        // A line with an unreadable device is kept with device_known false; only a line without a
        // mount point is dropped.
        if (c.kept) expected.push_back(Mount{c.point, c.major, c.minor, c.device_known});
    }
    std::istringstream in(table);
    const std::vector<Mount> mounts = parse_mountinfo(in);
    // Fatal on a mismatch, since the loop below indexes both vectors by one counter.
    ASSERT_EQ(mounts.size(), expected.size());
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        SCOPED_TRACE(expected[i].point);
        EXPECT_EQ(mounts[i].point, expected[i].point);
        EXPECT_EQ(mounts[i].device_known, expected[i].device_known);
        if (expected[i].device_known) {
            EXPECT_EQ(mounts[i].major, expected[i].major);
            EXPECT_EQ(mounts[i].minor, expected[i].minor);
        }
    }
}

TEST(MountTable, ThisProcessHasARootMount) {
    bool root = false;
    // Several mounts can be stacked on "/", so one with a known device is enough.
    for (const Mount& m : read_mounts()) root = root || (m.point == "/" && m.device_known);
    EXPECT_TRUE(root);
}

}  // namespace
}  // namespace quelm::os::posix
