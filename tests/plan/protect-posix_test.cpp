// Protection on this machine's own folders: the system's data folders, the
// package records, and another account's home. The accounts are handed to
// the rules through their seam, so that no account of the machine itself
// (a home under /srv, say) changes what a row expects.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os/posix/mounts-posix.h"
#include "os/protect.h"
#include "plan/plan.h"
#include "support/posix/root.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// The dry run's English refusal lines are compared with these texts whole, so any changed word,
// quote or dash in the program's output fails the test.
const std::string SYSTEM_FOLDER = "system folder – never deleted";
const std::string SYSTEM_AREA = "system area – never deleted";
const std::string HOME_FOLDER = "home folder (or a parent of it) – never deleted";
// The reason has a dash of its own, which is why refusals() splits a line at the first one.
// standard(".ssh") gives the text with “.ssh” in typographic quotes.
std::string standard(const std::string& name) {
    return "standard folder “" + name + "” – only its contents can be deleted";
}

// Zero means the command ran and succeeded. Anything else, a missing tool included, counts as
// failure to the callers.
int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// An account made for the test and removed with its home at the end.
class ThrowawayAccount {
public:
    explicit ThrowawayAccount(std::string name) : name_(std::move(name)) {
        // -m makes the home folder, which the test then fills. A failure is not thrown: created()
        // stays false and the test skips itself.
        created_ = shell("useradd -m -s /usr/sbin/nologin " + name_) == 0;
    }
    ~ThrowawayAccount() {
        // -r takes the home along. An account this object did not create is left alone, even if it
        // has the same name.
        if (created_) shell("userdel -r " + name_);
    }
    ThrowawayAccount(const ThrowawayAccount&) = delete;
    ThrowawayAccount& operator=(const ThrowawayAccount&) = delete;
    bool created() const { return created_; }

private:
    std::string name_;
    bool created_ = false;
};

// A folder made for the test in a system folder, removed at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path path) : path_(std::move(path)) {
        fs::create_directory(path_);
        test::write_file(path_ / "f.txt", "x");
    }
    ~ScratchFolder() {
        // With an error code, remove_all reports a failure without throwing; an exception leaving
        // a destructor would end the process.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Shows one folder at a second path while the object lives, so that both paths have the same
// device and inode.
class BindMount {
public:
    BindMount(const fs::path& from, const fs::path& at) : at_(at) {
        fs::create_directory(at_);
        // If mounting is not permitted here, mounted() stays false and the test leaves out the
        // rows that depend on it.
        mounted_ = shell("mount --bind '" + from.string() + "' '" + at_.string() + "'") == 0;
    }
    // The temporary folder is removed with everything in it next: a mount
    // left in it would take the real folder's contents along.
    ~BindMount() {
        if (!mounted_) return;
        // The second try detaches lazily, which works even while something still has the mount in
        // use.
        if (shell("umount '" + at_.string() + "'") == 0 || shell("umount -l '" + at_.string() + "'") == 0) return;
        std::fprintf(stderr, "cannot unmount %s; stopping before its folder is removed\n", at_.c_str());
        // abort() runs no further destructors, so the temporary folder is not removed. The scratch
        // folders are already gone by then, but the account stays behind.
        std::abort();
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// The plan of `paths` with the environment `env` and, as the only accounts
// of the system, `accounts` (the running one: root); the mounts are the
// machine's own. Refusals by path.
struct Planned {
    std::map<std::string, std::string> refused;
    std::vector<std::string> entries;
};
Planned plan_with(const std::vector<std::string>& paths, std::map<std::string, std::string> env,
                  std::vector<os::Account> accounts) {
    os::SystemTables tables;
    tables.accounts = std::move(accounts);
    tables.running_uid = 0;
    for (os::posix::Mount& mount : os::posix::read_mounts()) tables.mount_points.push_back(mount.point);
    tables.read_text = [](const os::PathString& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec) ? test::read_file(path) : std::string();
    };
    const os::ProtectedLocations locations = os::protected_locations(
        {[env = std::move(env)](const char* name) -> std::optional<os::PathString> {
             auto it = env.find(name);
             if (it == env.end()) return std::nullopt;
             return it->second;
         },
         [tables] { return tables; }});
    std::vector<os::PathString> given(paths.begin(), paths.end());
    const Plan plan = build_plan(PlanContext{os::real_fs(), locations}, given);
    Planned out;
    for (const Skipped& item : plan.skipped) out.refused[item.path] = describe(item.reason, Lang::English);
    for (const PlanEntry& entry : plan.entries) out.entries.push_back(entry.path);
    return out;
}

struct Row {
    std::string path;
    std::string expect;  // the refusal, or "" for planned
};

void expect_rows(const Planned& planned, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        auto it = planned.refused.find(row.path);
        if (row.expect.empty()) {
            EXPECT_EQ(it, planned.refused.end()) << row.path << ": " << (it == planned.refused.end() ? "" : it->second);
            EXPECT_NE(std::find(planned.entries.begin(), planned.entries.end(), row.path), planned.entries.end())
                << row.path << " is not planned";
        } else {
            ASSERT_NE(it, planned.refused.end()) << row.path << " is not refused";
            EXPECT_EQ(it->second, row.expect) << row.path;
        }
    }
}

os::Account account_of(const passwd& pw) { return {pw.pw_name, static_cast<std::uint32_t>(pw.pw_uid), pw.pw_dir}; }

TEST(ProtectOnDisk, SystemDataAndEveryAccountsHome) {
    NEEDS_ROOT("making an account", {"useradd", "userdel"});
    const std::string name = "qlmt" + std::to_string(getpid());
    ThrowawayAccount account(name);
    ASSERT_TRUE(account.created()) << "useradd failed";
    const passwd* pw = getpwnam(name.c_str());
    ASSERT_NE(pw, nullptr);
    ASSERT_GE(pw->pw_uid, 1000u) << "useradd gave the account a system UID";
    const fs::path home = pw->pw_dir;
    fs::create_directories(home / ".ssh");
    fs::create_directories(home / "Documents");
    test::write_file(home / ".ssh" / "id_test", "key");

    test::TempDir dir;
    BindMount bind(home, dir / "bind");
    BindMount dpkg_bind("/var/lib/dpkg", dir / "dpkg");
    ScratchFolder in_var_lib("/var/lib/" + name);
    ScratchFolder in_var_log("/var/log/" + name);
    ScratchFolder in_opt("/opt/" + name);

    std::vector<Row> rows = {
        {home.string(), HOME_FOLDER},
        {(home / ".ssh").string(), standard(".ssh")},
        {(home / "Documents").string(), standard("Documents")},
        {(home / ".ssh" / "id_test").string(), ""},
        {"/var/lib/dpkg/status", SYSTEM_AREA},
        {in_var_lib.path().string(), ""},
        {in_var_log.path().string(), ""},
        {in_opt.path().string(), ""},
    };
    if (bind.mounted()) {
        rows.push_back({(dir / "bind").string(), HOME_FOLDER});
        rows.push_back({(dir / "bind" / ".ssh").string(), standard(".ssh")});
    } else {
        test::row_not_here("the home seen through a bind mount", "mount --bind failed", true);
    }
    if (dpkg_bind.mounted()) {
        rows.push_back({(dir / "dpkg").string(), SYSTEM_AREA});
        rows.push_back({(dir / "dpkg" / "status").string(), SYSTEM_AREA});
    } else {
        test::row_not_here("/var/lib/dpkg seen through a bind mount", "mount --bind failed", true);
    }
    // Every location of this machine that is protected now; some are not on every system.
    for (const char* folder : {"/opt", "/srv", "/var/lib", "/var/log", "/var/cache", "/var/spool", "/var/mail",
                               "/var/backups", "/var/opt", "/run", "/lost+found", "/snap"}) {
        if (fs::is_directory(fs::symlink_status(folder)))
            rows.push_back({folder, SYSTEM_FOLDER});
        else
            test::row_not_here(folder, "no such folder on this machine");
    }
    for (const char* area : {"/var/lib/dpkg", "/var/lib/apt", "/var/lib/rpm", "/var/lib/systemd", "/var/cache/debconf",
                             "/var/lib/ucf", "/var/lib/dnf", "/var/lib/alternatives", "/var/lib/selinux"}) {
        if (fs::exists(fs::symlink_status(area)))
            rows.push_back({area, SYSTEM_AREA});
        else
            test::row_not_here(area, "not on this machine");
    }

    std::vector<std::string> paths;
    for (const Row& row : rows) paths.push_back(row.path);
    expect_rows(plan_with(paths, {{"HOME", "/root"}}, {account_of(*pw)}), rows);
    EXPECT_TRUE(fs::exists(home / ".ssh" / "id_test")) << "planning deletes nothing";
}

// An account from a directory service, with a UID far above the local range
// and a German desktop: its home, its standard folders under their German
// names and the English ones are refused; what is inside them is planned.
TEST(ProtectOnDisk, AHighUidAccountsGermanStandardFolders) {
    test::TempDir dir;
    const fs::path home = dir / "people" / "qlmt70001";
    for (const char* folder : {"Dokumente", "Bilder", "Schreibtisch", "Documents", ".config", "Projekte"})
        fs::create_directories(home / folder);
    test::write_file(home / ".config" / "user-dirs.dirs",
                     "# This file is written by xdg-user-dirs-update\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                     "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    test::write_file(home / "Dokumente" / "brief.odt", "x");
    test::write_file(home / "notiz.txt", "x");
    const os::Account directory_user{"qlmt70001", 70001, home.string()};
    const std::vector<Row> rows = {
        {home.string(), HOME_FOLDER},
        {(dir / "people").string(), HOME_FOLDER},
        {(home / "Dokumente").string(), standard("Dokumente")},
        {(home / "Bilder").string(), standard("Bilder")},
        {(home / "Schreibtisch").string(), standard("Schreibtisch")},
        {(home / "Documents").string(), standard("Documents")},
        {(home / "Dokumente" / "brief.odt").string(), ""},
        {(home / "Projekte").string(), ""},
        {(home / "notiz.txt").string(), ""},
    };
    std::vector<std::string> paths;
    for (const Row& row : rows) paths.push_back(row.path);
    expect_rows(plan_with(paths, {{"HOME", "/root"}}, {directory_user}), rows);
}

}  // namespace
}  // namespace quelm
