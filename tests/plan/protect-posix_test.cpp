// Protection on this machine's own folders, through the built program: the
// system's data folders, the package records, and another account's home.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child.h"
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

// "✗ NOT touched: {path} – {reason}" lines of the dry run, by path.
std::map<std::string, std::string> refusals(const std::string& err) {
    const std::string head = "✗ NOT touched: ";
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while ((at = err.find(head, at)) != std::string::npos) {
        // On a last line without a newline, end is npos: substr then takes the rest of the text,
        // and the next find from npos ends the loop.
        const std::size_t end = err.find('\n', at);
        const std::string line = err.substr(at + head.size(), end - at - head.size());
        const std::size_t dash = line.find(" – ");
        // The separator is five bytes in UTF-8, two blanks around a three-byte dash, so its size
        // is computed and not written as 3.
        if (dash != std::string::npos) out[line.substr(0, dash)] = line.substr(dash + std::string(" – ").size());
        at = end;
    }
    return out;
}

TEST(ProtectOnDisk, SystemDataAndEveryAccountsHome) {
    if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
    // The process id keeps the account and the scratch folders of parallel runs apart.
    const std::string name = "qlmt" + std::to_string(getpid());
    ThrowawayAccount account(name);
    if (!account.created()) GTEST_SKIP() << "useradd is not available here";
    // The record lies in storage that a later lookup may overwrite, so the home path is copied out
    // below.
    const passwd* pw = getpwnam(name.c_str());
    ASSERT_NE(pw, nullptr);
    // Only accounts from 1000 to 59999 count as a person's. Outside that range the home rows would
    // fail for a reason that has nothing to do with the rules.
    ASSERT_GE(pw->pw_uid, 1000u) << "useradd gave the account a system UID";
    ASSERT_LT(pw->pw_uid, 60000u);
    const fs::path home = pw->pw_dir;
    fs::create_directories(home / ".ssh");
    fs::create_directories(home / "Documents");
    test::write_file(home / ".ssh" / "id_test", "key");

    // Order matters: locals are destroyed in reverse, so both mounts are undone before the
    // temporary folder under them is removed, and the account goes last.
    test::TempDir dir;
    BindMount bind(home, dir / "bind");
    BindMount dpkg_bind("/var/lib/dpkg", dir / "dpkg");
    ScratchFolder in_var_lib("/var/lib/" + name);
    ScratchFolder in_var_log("/var/log/" + name);
    ScratchFolder in_opt("/opt/" + name);

    struct Row {
        std::string path;
        std::string expect;  // the refusal, or "" for planned
    };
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
    }
    if (dpkg_bind.mounted()) {
        rows.push_back({(dir / "dpkg").string(), SYSTEM_AREA});
        rows.push_back({(dir / "dpkg" / "status").string(), SYSTEM_AREA});
    }
    // Every location of this machine that is protected now; some are not on every system.
    for (const char* folder : {"/opt", "/srv", "/var/lib", "/var/log", "/var/cache", "/var/spool", "/var/mail",
                               "/var/backups", "/var/opt", "/run", "/lost+found", "/snap"}) {
        // symlink_status does not follow links, so a location that is a link on this system, as
        // /var/mail may be, is left out.
        if (fs::is_directory(fs::symlink_status(folder))) rows.push_back({folder, SYSTEM_FOLDER});
    }
    for (const char* area : {"/var/lib/dpkg", "/var/lib/apt", "/var/lib/rpm", "/var/lib/systemd", "/var/cache/debconf",
                             "/var/lib/ucf", "/var/lib/dnf", "/var/lib/alternatives", "/var/lib/selinux"}) {
        if (fs::exists(fs::symlink_status(area))) rows.push_back({area, SYSTEM_AREA});
    }

    test::ChildRun run;
    run.args = {"--dry-run"};
    for (const Row& row : rows) run.args.push_back(row.path);
    // HOME is root's and SUDO_USER has no value, so only the account database can make the program
    // protect the new home.
    run.env = {{"QUELM_LANG", "en"}, {"HOME", "/root"}, {"SUDO_USER", std::nullopt}};
    const test::ChildResult r = test::run_quelm(run);
    // Refused targets do not make a dry run fail: the status is 0 although most rows are refused.
    ASSERT_EQ(r.status, 0) << r.err;
    const auto refused = refusals(r.err);
    for (const Row& row : rows) {
        auto it = refused.find(row.path);
        if (row.expect.empty()) {
            EXPECT_EQ(it, refused.end()) << row.path << ": " << (it == refused.end() ? "" : it->second);
            // The closing newline makes this match the item's own line and not the line of
            // something inside it, such as its f.txt.
            EXPECT_NE(r.out.find("  " + row.path + "\n"), std::string::npos) << row.path << " is not planned";
        } else {
            // This has to stop the test, since the next line reads through the iterator.
            ASSERT_NE(it, refused.end()) << row.path << " is not refused\n" << r.err;
            EXPECT_EQ(it->second, row.expect) << row.path;
        }
    }
    EXPECT_TRUE(fs::exists(home / ".ssh" / "id_test")) << "a dry run deletes nothing";
}

}  // namespace
}  // namespace quelm
