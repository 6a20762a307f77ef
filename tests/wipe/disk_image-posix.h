#pragma once
// Loop-mounted images of real file systems and the program run on them, for
// the tests that read what an overwrite left on the raw blocks.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/temp_dir.h"
#include "wipe/wipe_fixture.h"

namespace quelm {

namespace fs = std::filesystem;

// Runs a shell command; its failure fails the test.
inline void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A loop-mounted image of its own (ext4 unless told), unmounted and removed at the end.
struct Ext4Image {
    test::TempDir dir;
    fs::path image = dir / "disk.img";
    fs::path mount = dir / "mnt";
    bool mounted = false;
    explicit Ext4Image(const std::string& mkfs = "mkfs.ext4 -q -F", const std::string& options = "loop",
                       const std::string& size = "96M") {
        fs::create_directory(mount);
        shell("truncate -s " + size + " " + image.string() + " && " + mkfs + " " + image.string() + " >/dev/null");
        shell("mount -o " + options + " " + image.string() + " " + mount.string());
        mounted = true;
    }
    void unmount() {
        if (mounted) shell("umount " + mount.string());
        mounted = false;
    }
    ~Ext4Image() { unmount(); }
};

// What every test here works with: a folder of its own, the engine on the
// real disk (writes recorded), and the program in a terminal, in English.
class OnDisk : public ::testing::Test {
protected:
    test::TempDir dir;
    test::SeamFs seam;
    test::SeamWipe wiping{seam};

    // The program over `args`, its deletion confirmed.
    static test::ChildResult delete_confirmed(std::vector<std::string> args) {
        test::ChildRun run;
        run.args = std::move(args);
        run.env = {{"QUELM_LANG", "en"}};
        test::TerminalSession session = test::confirm_deletion();
        return test::run_in_terminal(test::quelm_exe(), run, session);
    }
    // The same without the capability that clears a journal, as a user runs it.
    static test::ChildResult delete_confirmed_without_capability(const std::vector<std::string>& args) {
        test::ChildRun run;
        run.args = {"--inh-caps=-all", "--bounding-set=-sys_admin", test::quelm_exe().string()};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.env = {{"QUELM_LANG", "en"}};
        test::TerminalSession session = test::confirm_deletion();
        return test::run_in_terminal("/usr/bin/setpriv", run, session);
    }
    // The program's review of `target` with --dry-run.
    static test::ChildResult dry_run(const fs::path& target) {
        test::ChildRun dry;
        dry.args = {"--dry-run", target.string()};
        dry.env = {{"QUELM_LANG", "en"}};
        return test::run_quelm(dry);
    }
};

// Whether every byte of the file at `path` still waits in the cache for the
// file system to choose its blocks (FIEMAP without syncing: delayed allocation).
inline bool only_delayed(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(fiemap) unsigned char storage[sizeof(fiemap) + 64 * sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(storage);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 64;
    const bool asked = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    if (!asked || map->fm_mapped_extents == 0) return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC) == 0) return false;
    return true;
}

// `count` numbered records "<tag>-000001|" ... as one string.
inline std::string records(const std::string& tag, int count) {
    std::string out;
    char record[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(record, sizeof record, "%s-%06d|", tag.c_str(), i);
        out += record;
    }
    return out;
}

}  // namespace quelm
