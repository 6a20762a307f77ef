// The mount table as the kernel writes it: fields, escapes, lines cut short.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/posix/mounts-posix.h"

namespace quelm::os::posix {
namespace {

// All rows are joined into one table and parsed in a single call, so a line cut short must not
// disturb the lines around it.
TEST(MountTable, PointsAreUnescapedAndLinesCutShortAreSkipped) {
    const struct {
        const char* line;
        // False means the line yields no mount at all: "35 22 0:48 /" ends before the mount point,
        // and an empty line has no fields.
        bool kept;
        std::string point;
        // An unreadable device field does not drop the line. "bad" keeps /mnt/nodev with this flag
        // false.
        bool device_known;
        unsigned major, minor;
        // These stay empty for a line without the " - " separator. Options are those after the
        // source, not those after the mount point: the first row has "rw,relatime" there but
        // expects "rw".
        std::string type = "", options = "", source = "";
    } cases[] = {
        {"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", true, "/", true, 8, 1, "ext4", "rw", "/dev/sda1"},
        {"30 22 0:45 / /mnt/with\\040blank\\011tab rw - tmpfs tmpfs rw", true, "/mnt/with blank\ttab", true, 0, 45,
         "tmpfs", "rw", "tmpfs"},
        {"31 22 0:46 / /mnt/back\\134slash\\012line rw - tmpfs x rw", true, "/mnt/back\\slash\nline", true, 0, 46,
         "tmpfs", "rw", "x"},
        // Not an escape the kernel writes: kept as it stands.
        {"32 22 0:47 / /mnt/odd\\9x\\47 rw - tmpfs x rw", true, "/mnt/odd\\9x\\47", true, 0, 47, "tmpfs", "rw", "x"},
        // The mount point the last field.
        {"33 22 259:3 / /boot", true, "/boot", true, 259, 3},
        {"34 22 bad / /mnt/nodev rw", true, "/mnt/nodev", false, 0, 0},
        {"35 22 0:48 /", false, "", false, 0, 0},
        {"", false, "", false, 0, 0},
        // Optional fields before the separator; the options after the source, blanks in them escaped.
        {"36 22 7:3 / /mnt/j rw shared:7 master:2 - ext4 /dev/loop3 rw,data=journal", true, "/mnt/j", true, 7, 3,
         "ext4", "rw,data=journal", "/dev/loop3"},
        {"37 22 0:50 / /m rw - overlay overlay rw,lowerdir=/l\\040a,upperdir=/u,workdir=/w", true, "/m", true, 0, 50,
         "overlay", "rw,lowerdir=/l a,upperdir=/u,workdir=/w", "overlay"},
        // A FUSE volume served from an image file names the file as its source.
        {"52 32 0:47 / /n rw - fuse /img/nt\\040fs.img rw,allow_other", true, "/n", true, 0, 47, "fuse", "rw,allow_other",
         "/img/nt fs.img"},
    };
    std::string table;
    std::vector<Mount> expected;
    for (const auto& c : cases) {
        table += std::string(c.line) + "\n";
        // The initializer order differs from the row's: the numbers come before device_known here.
        if (c.kept) expected.push_back(Mount{c.point, c.major, c.minor, c.device_known, c.type, c.options, c.source});
    }
    std::istringstream in(table);
    const std::vector<Mount> mounts = parse_mountinfo(in);
    // The loop below indexes both vectors by the parsed count, so a mismatch has to end the test
    // here.
    ASSERT_EQ(mounts.size(), expected.size());
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        SCOPED_TRACE(expected[i].point);
        EXPECT_EQ(mounts[i].point, expected[i].point);
        EXPECT_EQ(mounts[i].device_known, expected[i].device_known);
        EXPECT_EQ(mounts[i].type, expected[i].type);
        EXPECT_EQ(mounts[i].options, expected[i].options);
        EXPECT_EQ(mounts[i].source, expected[i].source);
        // Without a known device the numbers carry no meaning, so they are not compared.
        if (expected[i].device_known) {
            EXPECT_EQ(mounts[i].major, expected[i].major);
            EXPECT_EQ(mounts[i].minor, expected[i].minor);
        }
    }
}

// A match needs the full name up to "=": "data" finds neither "data_err=abort" nor "nodata". A
// comma behind a backslash belongs to the value and loses its backslash, so "/up\,per" reads as
// "/up,per" and does not end the option.
TEST(MountTable, OptionValuesAreFoundByTheirWholeName) {
    const struct {
        const char* options;
        const char* name;
        // An option present with nothing after "=" gives an empty string; nullopt means that the
        // name was not found.
        std::optional<std::string> value;
    } cases[] = {
        {"rw,data=journal", "data", "journal"},
        {"rw,data_err=abort,data=ordered", "data", "ordered"},
        {"rw,data_err=abort", "data", std::nullopt},
        {"rw,nodata", "data", std::nullopt},
        {"lowerdir=/a\\,b,upperdir=/up\\,per,workdir=/w", "upperdir", "/up,per"},
        {"lowerdir=/a\\,b,upperdir=/u", "lowerdir", "/a,b"},
        {"upperdir=", "upperdir", ""},
        {"", "data", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mount_option(c.options, c.name), c.value) << c.options << " " << c.name;
}

TEST(MountTable, ThisProcessHasARootMount) {
    bool root = false;
    // Several mounts can share the point "/", so one with a readable device is enough.
    for (const Mount& m : read_mounts()) root = root || (m.point == "/" && m.device_known);
    EXPECT_TRUE(root);
}

}  // namespace
}  // namespace quelm::os::posix
