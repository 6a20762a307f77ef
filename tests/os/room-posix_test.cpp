// The room an overwrite needs, as Linux tells it: allocation, free space,
// and whether the holes are known.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "os/fs.h"
#include "support/temp_dir.h"

namespace quelm::os {
namespace {

namespace stdfs = std::filesystem;

constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;

// ext4 answers FIEMAP; tmpfs has none and tells its holes through SEEK_HOLE.
TEST(OverwriteRoomOnDisk, AllocationAndFreeSpaceOfTheOpenFile) {
    test::TempDir dir;
    std::vector<stdfs::path> folders{dir.path()};
    struct statfs shm;
    const stdfs::path on_tmpfs = "/dev/shm/quelm-room-" + std::to_string(::getpid());
    struct Removed {
        stdfs::path path;
        ~Removed() {
            std::error_code ec;
            if (!path.empty()) stdfs::remove_all(path, ec);
        }
    } removed;
    if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC_NUMBER && stdfs::create_directory(on_tmpfs)) {
        folders.push_back(on_tmpfs);
        removed.path = on_tmpfs;
    }
    struct Case {
        const char* name;
        std::uint64_t size;
        std::uint64_t data;  // written from the start, the rest a hole
    };
    for (const stdfs::path& folder : folders) {
        for (const Case& c : {Case{"sparse.img", 8u << 20, 4096}, Case{"whole.bin", 65536, 65536}}) {
            const std::string label = (folder / c.name).string();
            const stdfs::path file = folder / c.name;
            test::write_file(file, std::string(c.data, 'x'));
            stdfs::resize_file(file, c.size);
            FileSystem& fs = real_fs();
            Result<Folder> opened = fs.open_folder(folder.native());
            ASSERT_TRUE(opened.ok()) << label;
            Result<FileHandle> h = fs.open_exclusive(*opened, c.name);
            ASSERT_TRUE(h.ok()) << h.error().display();
            const std::optional<OverwriteRoom> room = fs.room(*opened, *h);
            struct stat st;
            struct statvfs vfs;
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            ASSERT_EQ(::statvfs(folder.c_str(), &vfs), 0);
            fs.close(*h);
            fs.close_folder(*opened);
            ASSERT_TRUE(room.has_value()) << label;
            EXPECT_EQ(room->allocated, std::uint64_t(st.st_blocks) * 512) << label;
            // Others share the volume: its free space may move a little meanwhile.
            const std::uint64_t free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
            EXPECT_NEAR(double(room->free), double(free), double(free) / 100 + 1) << label;
            EXPECT_TRUE(room->ranges_known) << label;
            if (c.data == c.size) {
                EXPECT_GE(room->allocated, c.size) << label;
            } else {
                EXPECT_LT(room->allocated, c.size) << label;
            }
        }
    }
}

}  // namespace
}  // namespace quelm::os
