// The room an overwrite needs, as Linux tells it: allocation, free space,
// and whether the holes are known.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/fs.h"
#include "support/temp_dir.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

TEST(OverwriteRoomOnDisk, AllocationAndFreeSpaceOfTheOpenFile) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::uint64_t size;
        std::uint64_t data;  // written from the start, the rest a hole
    };
    for (const Case& c : {Case{"sparse.img", 8u << 20, 4096}, Case{"whole.bin", 65536, 65536}}) {
        const stdfs::path file = dir / c.name;
        test::write_file(file, std::string(c.data, 'x'));
        stdfs::resize_file(file, c.size);
        FileSystem& fs = real_fs();
        Result<Folder> folder = fs.open_folder(dir.path().native());
        ASSERT_TRUE(folder.ok());
        Result<FileHandle> h = fs.open_exclusive(*folder, c.name);
        ASSERT_TRUE(h.ok()) << h.error().display();
        const std::optional<OverwriteRoom> room = fs.room(*folder, *h);
        struct stat st;
        struct statvfs vfs;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
        fs.close(*h);
        fs.close_folder(*folder);
        ASSERT_TRUE(room.has_value()) << c.name;
        EXPECT_EQ(room->allocated, std::uint64_t(st.st_blocks) * 512) << c.name;
        // Others share the volume: its free space may move a little meanwhile.
        const std::uint64_t free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
        EXPECT_NEAR(double(room->free), double(free), double(free) / 100 + 1) << c.name;
        // ext4, tmpfs, btrfs and xfs all answer FIEMAP or SEEK_DATA.
        EXPECT_TRUE(room->ranges_known) << c.name;
        if (c.data == c.size) {
            EXPECT_GE(room->allocated, c.size) << c.name;
        } else {
            EXPECT_LT(room->allocated, c.size) << c.name;
        }
    }
}

}  // namespace
}  // namespace quelm::os
