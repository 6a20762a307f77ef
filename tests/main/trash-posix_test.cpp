// --trash on Linux: which trash folders count, and a whole run over the home
// trash and a volume's own trash on a loop-mounted image, read back raw.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/trash.h"
#include "plan/trash_records.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "wipe/disk_image-posix.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// An account of no one's on this machine: no other trash on any volume is its.
constexpr unsigned USER = 4242;
// Another one for the run that must find no trash, while the whole run's
// volume of USER's may be mounted beside it.
constexpr unsigned EMPTY_USER = 4244;

void make_folder(const fs::path& path, unsigned mode, unsigned owner) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

TEST(VolumeTrash, TheSharedTrashCountsOnlyWithTheStickyBitAndEachFolderOnlyAsTheUsersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "folders of another account need root";
    struct Case {
        const char* name;
        void (*build)(const fs::path& top);
        std::vector<const char*> found;  // below top
    };
    const Case cases[] = {
        {"shared, sticky", [](const fs::path& t) {
             make_folder(t / ".Trash", 01777, 0);
             make_folder(t / ".Trash" / "4242", 0700, USER);
         }, {".Trash/4242"}},
        {"shared without the sticky bit", [](const fs::path& t) {
             make_folder(t / ".Trash", 0777, 0);
             make_folder(t / ".Trash" / "4242", 0700, USER);
         }, {}},
        {"shared is a link to a sticky folder", [](const fs::path& t) {
             make_folder(t / "elsewhere", 01777, 0);
             make_folder(t / "elsewhere" / "4242", 0700, USER);
             fs::create_directory_symlink(t / "elsewhere", t / ".Trash");
         }, {}},
        {"the user's folder in it is another's", [](const fs::path& t) {
             make_folder(t / ".Trash", 01777, 0);
             make_folder(t / ".Trash" / "4242", 0700, 4243);
         }, {}},
        {"the user's folder in it is a link", [](const fs::path& t) {
             make_folder(t / ".Trash", 01777, 0);
             make_folder(t / "mine", 0700, USER);
             fs::create_directory_symlink(t / "mine", t / ".Trash" / "4242");
         }, {}},
        {"own .Trash-4242", [](const fs::path& t) { make_folder(t / ".Trash-4242", 0700, USER); }, {".Trash-4242"}},
        {".Trash-4242 of another", [](const fs::path& t) { make_folder(t / ".Trash-4242", 0700, 4243); }, {}},
        {".Trash-4242 a link", [](const fs::path& t) {
             make_folder(t / "mine", 0700, USER);
             fs::create_directory_symlink(t / "mine", t / ".Trash-4242");
         }, {}},
        {"both", [](const fs::path& t) {
             make_folder(t / ".Trash", 01777, 0);
             make_folder(t / ".Trash" / "4242", 0700, USER);
             make_folder(t / ".Trash-4242", 0700, USER);
         }, {".Trash/4242", ".Trash-4242"}},
        {"another user's number", [](const fs::path& t) { make_folder(t / ".Trash-42420", 0700, USER); }, {}},
    };
    for (const Case& c : cases) {
        test::TempDir top;
        c.build(top.path());
        std::vector<std::string> found;
        for (const os::TrashFolder& folder : os::volume_trash_folders(test::path_string(top.path()), USER)) {
            EXPECT_EQ(folder.top, test::path_string(top.path())) << c.name;
            EXPECT_EQ(folder.layout, os::TrashFolder::Layout::Xdg) << c.name;
            found.push_back(fs::path(folder.folder).lexically_relative(top.path()).string());
        }
        EXPECT_EQ(found, std::vector<std::string>(c.found.begin(), c.found.end())) << c.name;
    }
}

TEST(TrashProgram, TakesNoPaths) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--trash", "x"}, {"--gui", "--trash", "x"}, {"a", "--dry-run", "--trash"}}) {
        test::ChildRun run;
        run.args = args;
        run.env = {{"QUELM_LANG", "en"}};
        const test::ChildResult r = test::run_quelm(run);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("--trash cannot be combined with "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(TrashProgram, AnEmptyTrashSaysSoInBothLanguages) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::copy_file(test::quelm_exe(), dir / "quelm");
    make_folder(dir / "home", 0700, EMPTY_USER);
    for (const char* part : {"home/.local", "home/.local/share", "home/.local/share/Trash",
                             "home/.local/share/Trash/files", "home/.local/share/Trash/info"})
        make_folder(dir / part, 0700, EMPTY_USER);
    for (const auto& [lang, said] : {std::pair{"en", "The trash is empty.\n"}, {"de", "Der Papierkorb ist leer.\n"}}) {
        test::ChildRun run;
        const std::string id = std::to_string(EMPTY_USER);
        run.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", (dir / "quelm").string(), "--trash"};
        run.env = {{"QUELM_LANG", lang}, {"HOME", (dir / "home").string()}, {"XDG_DATA_HOME", std::nullopt}};
        const test::ChildResult r = test::run_program("/usr/bin/setpriv", run);
        EXPECT_EQ(r.status, 1) << lang << r.err;
        EXPECT_EQ(r.err, said) << lang;
        EXPECT_EQ(r.out, "") << lang;
    }
}

// The markers a raw read of the volume must not find after the run.
std::string content(const std::string& tag) { return records("QTRASHDATA" + tag, 400); }
const char* const ORIGINAL = "QORIGPATH";

TEST(TrashProgram, EveryItemRecordAndCacheLineIsDestroyedAndTheFoldersStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "a loop volume and another account need root";
    Ext4Image disk;
    ASSERT_EQ(::chmod(disk.dir.path().c_str(), 0755), 0);
    fs::copy_file(test::quelm_exe(), disk.dir / "quelm");
    const fs::path home = disk.mount / "home", data = home / "data", trash = data / "Trash";
    const fs::path files = trash / "files", info = trash / "info";
    const fs::path volume = disk.mount / ".Trash-4242";
    for (const fs::path& p : {home, data, trash, files, info, volume, volume / "files", volume / "info"})
        make_folder(p, 0700, USER);
    ASSERT_EQ(::chmod(disk.mount.c_str(), 0755), 0);

    const auto record = [](const fs::path& at, const std::string& original, CivilDate day) {
        test::write_file(at, write_trashinfo(original, day));
    };
    test::write_file(files / "report.pdf", content("report"));
    record(info / "report.pdf.trashinfo", std::string("/home/me/") + ORIGINAL + "-docs/report.pdf", {2026, 12, 1});
    fs::create_directories(files / "photos" / "2026");
    test::write_file(files / "photos" / "2026" / "beach.jpg", content("beach"));
    record(info / "photos.trashinfo", std::string("/home/me/") + ORIGINAL + "-My Photos", {2026, 11, 2});
    fs::create_symlink(disk.mount / "home" / "kept.txt", files / "shortcut");
    record(info / "shortcut.trashinfo", std::string("/home/me/") + ORIGINAL + "-shortcut", {2026, 10, 3});
    test::write_file(home / "kept.txt", "the link's target stays");
    test::write_file(files / "orphan.txt", content("orphan"));
    record(info / "gone.txt.trashinfo", std::string("/home/me/") + ORIGINAL + "-gone.txt", {2026, 9, 4});
    test::write_file(trash / "directorysizes", "4096 1777000111 photos\n");
    // A folder whose contents this account may not remove: refused, and its record stays with it.
    fs::create_directories(files / "locked");
    test::write_file(files / "locked" / "x.txt", "not this account's to remove");
    record(info / "locked.trashinfo", "/home/me/KEPT-locked", {2026, 7, 6});
    test::write_file(volume / "files" / "stick.txt", content("stick"));
    record(volume / "info" / "stick.txt.trashinfo", std::string(ORIGINAL) + "-usb/stick.txt", {2026, 8, 5});
    shell("chown -R 4242:4242 " + home.string() + " " + volume.string() + " && chown -R 0:0 " +
          (files / "locked").string() + " && sync -f " + disk.mount.string());
    // The scan below finds what is there. Only this volume is synced: a
    // sync of all would write out what other tests keep from their disks.
    {
        const std::string raw = test::read_file(disk.image);
        ASSERT_NE(raw.find("QTRASHDATAreport-"), std::string::npos);
        ASSERT_NE(raw.find(ORIGINAL), std::string::npos);
        ASSERT_NE(raw.find("4096 1777000111 photos"), std::string::npos);
    }

    test::ChildRun run;
    run.args = {"--reuid=4242", "--regid=4242", "--clear-groups", (disk.dir / "quelm").string(), "--trash"};
    run.env = {{"QUELM_LANG", "en"}, {"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}};
    const test::ChildResult r = test::run_in_terminal("/usr/bin/setpriv", run, test::confirm_deletion());
    const std::string prompt = r.out.substr(0, r.out.find("to delete: "));
    const std::string q = ORIGINAL;
    for (const std::string& line : std::vector<std::string>{
             "  report.pdf \u2013 from /home/me/" + q + "-docs, deleted 2026-12-01  (report.pdf)\r\n",
             "  " + q + "-My Photos \u2013 from /home/me, deleted 2026-11-02  (photos)\r\n",
             "  " + q + "-shortcut \u2013 from /home/me, deleted 2026-10-03  (shortcut)\r\n",
             "  orphan.txt \u2013 no record of where it came from\r\n",
             "  " + q + "-gone.txt \u2013 from /home/me, deleted 2026-09-04  (gone.txt.trashinfo, the record alone: "
             "its item is gone)\r\n",
             "  " + trash.string() + "/directorysizes \u2013 the cache of folder sizes, written anew without the "
             "deleted items\r\n",
             "  stick.txt \u2013 from " + disk.mount.string() + "/" + q + "-usb, deleted 2026-08-05  (stick.txt)\r\n",
             "\u2717 NOT touched: KEPT-locked from /home/me (" + (files / "locked").string() + ") \u2013 ",
         })
        EXPECT_NE(prompt.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(prompt.find("locked.trashinfo"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;

    for (const fs::path& folder : {volume / "files", volume / "info"}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
    }
    const auto names_in = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(names_in(files), std::vector<std::string>{"locked"});
    EXPECT_EQ(names_in(info), std::vector<std::string>{"locked.trashinfo"});
    EXPECT_TRUE(fs::is_directory(trash));
    EXPECT_TRUE(fs::is_directory(volume));
    EXPECT_FALSE(fs::exists(trash / "directorysizes")) << "no line of an item that is still there";
    EXPECT_EQ(test::read_file(home / "kept.txt"), "the link's target stays");
    disk.unmount();

    const std::string raw = test::read_file(disk.image);
    for (const char* gone : {"QTRASHDATAreport-", "QTRASHDATAbeach-", "QTRASHDATAorphan-", "QTRASHDATAstick-"})
        EXPECT_EQ(raw.find(gone), std::string::npos) << gone << " is still on the disk";
    EXPECT_EQ(raw.find(ORIGINAL), std::string::npos) << "an original path is still on the disk";
    EXPECT_EQ(raw.find("4096 1777000111 photos"), std::string::npos) << "the cache line is still on the disk";
}

}  // namespace
}  // namespace quelm
