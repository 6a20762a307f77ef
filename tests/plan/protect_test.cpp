// Protection rules: home, standard folders, system areas and folders, mount points.
#include <gtest/gtest.h>

#include "plan/plan_fixture.h"

namespace quelm::test {
namespace {

// One row for expect_rules(), which puts the target under the fake volume's root and so gives it
// the platform's path form.
struct RuleCase {
    const char* target;  // relative to the root of the fake volume
    const char* expect;  // "home", "area", "folder", a standard folder's name, or "" for accepted
};

// Three words are reserved; any other text is taken as a standard folder's name, so ".ssh" becomes
// a Standard refusal that carries ".ssh". The empty string for accepted must be handled by the
// caller before it gets here.
Refusal expected(std::string_view expect) {
    if (expect == "home") return refusal(ReasonKind::Home);
    if (expect == "area") return refusal(ReasonKind::SystemArea);
    if (expect == "folder") return refusal(ReasonKind::SystemFolder);
    return refusal(ReasonKind::Standard, {std::string(expect)});
}

class PlanProtect : public PlanTest {
protected:
    // The fixture's override looks names up in this map when asked, so a value has to be set
    // before the rules are gathered or a plan is built. Setting a name again replaces its value.
    void set(const char* name, std::string_view value) { env[name] = os::from_utf8(value); }
    static os::Account account(const char* name, std::uint32_t uid, std::string_view home) {
        return {name, uid, os::from_utf8(home)};
    }

    void expect_rules(const std::vector<RuleCase>& cases) {
        ProbeCache probes(fake);
        const ProtectionRules rules = ProtectionRules::gather(locations(), probes);
        for (const RuleCase& c : cases) {
            const std::optional<Reason> refused = rules.check(fake_path(c.target), probes);
            if (*c.expect == '\0') {
                EXPECT_FALSE(refused) << c.target << ": " << (refused ? describe(*refused) : "");
            } else {
                ASSERT_TRUE(refused) << c.target << " is accepted";
                EXPECT_EQ(refusal(*refused), expected(c.expect)) << c.target;
            }
        }
    }

    // SystemRoot and windir name one folder in different case, and ProgramFiles and ProgramW6432
    // are equal, so the rules also meet duplicates here. Tests that need another value change it
    // after this call, since a value set before would be overwritten.
    void windows_environment() {
        for (const char* folder :
             {"Users", "Users/bob", "Users/Public", "Windows", "Program Files", "Program Files (x86)", "ProgramData"})
            fake.folder(folder);
        set("USERPROFILE", "C:\\Users\\bob");
        set("SystemRoot", "C:\\Windows");
        set("windir", "C:\\WINDOWS");
        set("ProgramFiles", "C:\\Program Files");
        set("ProgramFiles(x86)", "C:\\Program Files (x86)");
        set("ProgramW6432", "C:\\Program Files");
        set("ProgramData", "C:\\ProgramData");
        set("PUBLIC", "C:\\Users\\Public");
        set("SystemDrive", "C:");
    }
};

// The lines of a user-dirs.dirs file as xdg-user-dirs writes them, and what
// it does not write: only XDG_*_DIR keys with a quoted "$HOME/..." or
// absolute value name a folder; the home itself switches one off.
TEST(UserDirs, OnlyQuotedHomeRelativeOrAbsoluteValuesNameAFolder) {
    if (windows_paths()) GTEST_SKIP() << "an XDG file";
    struct Case {
        const char* line;
        const char* path;  // "" for none
        const char* name;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "/home/a/Dokumente", "Dokumente"},
        {"  XDG_PICTURES_DIR=\"$HOME/Bilder/\"  ", "/home/a/Bilder", "Bilder"},
        {"XDG_MUSIC_DIR=\"$HOME/Medien/Musik\"\r", "/home/a/Medien/Musik", "Musik"},
        {"XDG_VIDEOS_DIR=\"/srv/videos\"", "/srv/videos", "videos"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"", "/home/a/My \"Desk\"", "My \"Desk\""},
        {"XDG_TEMPLATES_DIR=\"$HOME/\"", "", ""},
        {"XDG_PUBLICSHARE_DIR=\"$HOME\"", "", ""},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"", "", ""},
        {"XDG_DOWNLOAD_DIR=\"relative/x\"", "", ""},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted", "", ""},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/Kommentar\"", "", ""},
        {"OTHER_DIR=\"$HOME/x\"", "", ""},
        {"XDG_CONFIG_HOME=\"$HOME/x\"", "", ""},
    };
    for (const Case& c : cases) {
        const std::vector<os::NamedFolder> found = os::parse_user_dirs(c.line, os::from_utf8("/home/a"));
        if (*c.path == '\0') {
            EXPECT_TRUE(found.empty()) << c.line << ": " << (found.empty() ? "" : os::to_utf8(found[0].path));
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.line;
        EXPECT_EQ(os::to_utf8(found[0].path), c.path) << c.line;
        EXPECT_EQ(found[0].name, c.name) << c.line;
    }
    // A whole file: every line on its own.
    const std::vector<os::NamedFolder> all = os::parse_user_dirs(
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", os::from_utf8("/home/a"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].name, "Dokumente");
}

// The shell's known folders are protected where they are, redirected to
// another folder or drive too, under their English names.
TEST_F(PlanProtect, WindowsKnownFoldersWhereverTheyAre) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    windows_environment();
    tables.known_folders = {{os::from_utf8("C:\\Data\\Docs"), "Documents"},
                            {os::from_utf8("C:\\Users\\bob\\OneDrive - Firma"), "OneDrive"},
                            {os::from_utf8("C:\\Users\\bob\\OneDrive - Firma\\Bilder"), "Pictures"}};
    expect_rules({
        {"Data/Docs", "Documents"},
        {"data/DOCS", "Documents"},
        {"Data/Docs/x.txt", ""},
        {"Data", ""},
        {"Users/bob/OneDrive - Firma", "OneDrive"},
        {"Users/bob/OneDrive - Firma/Bilder", "Pictures"},
        {"Users/bob/OneDrive - Firma/Bilder/urlaub.jpg", ""},
        {"Users/bob/Documents", "Documents"},  // the profile's own stays protected
    });
}

// Three strengths of protection side by side: the home and its parents, a folder whose contents
// can go, and an area refused with everything in it. Users counts as home because it is the parent
// of the profile. WindowsOld is accepted, so names are compared as whole components and not as
// text prefixes. Users/alice is accepted as only the current profile is known.
TEST_F(PlanProtect, WindowsLocations) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    windows_environment();
    expect_rules({
        {"Users/bob", "home"},
        {"Users", "home"},
        {"USERS/Bob", "home"},
        {"Users/bob/Documents", "Documents"},
        {"users/BOB/documents", "Documents"},
        {"Users/bob/AppData", "AppData"},
        {"Users/bob/iCloud Drive (Archive)", "iCloud Drive (Archive)"},
        {"Users/bob/Templates", ""},  // a Linux name only
        {"Users/bob/Documents/x", ""},
        {"Users/bob/AppData/Local", ""},
        {"Users/bob/notes.txt", ""},
        {"Users/alice", ""},
        {"Users/Public", "folder"},
        {"Windows", "area"},
        {"Windows/Temp/x.txt", "area"},
        {"WINDOWS/system32", "area"},
        {"WindowsOld", ""},
        {"Program Files", "folder"},
        {"Program Files (x86)", "folder"},
        {"Program Files/Some App", ""},
        {"ProgramData", "folder"},
        {"ProgramData/Vendor", ""},
    });
}

TEST_F(PlanProtect, WindowsUsersFolderOfSystemDriveWithHomeElsewhere) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    windows_environment();
    set("USERPROFILE", "D:\\home\\bob");
    // With the profile on another drive, Users is no longer a parent of the home, so its reason
    // changes from home to system folder. Users/bob on this drive is then an ordinary folder, and
    // so is the Documents in it.
    expect_rules({{"Users", "folder"}, {"Users/bob", ""}, {"Users/bob/Documents", ""}});
}

TEST_F(PlanProtect, WindowsWithoutProfileOnlyTheOtherRules) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    windows_environment();
    // The variable is missing here, not empty; EmptyHomeValueProtectsNothing covers the empty
    // value.
    env.erase("USERPROFILE");
    expect_rules({{"Users/bob", ""}, {"Users/bob/Documents", ""}, {"Users", "folder"}, {"Windows", "area"}});
}

TEST_F(PlanProtect, WindowsShortNameOfAProgramFolderProtectsItsCanonicalForm) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    // windows_environment() is not used, so ProgramFiles, set to the short name, is the only
    // variable that can protect the long one.
    fake.folder("Program Files");
    fake.link("PROGRA~1");
    // Resolving the short name leads to the long one. The rules have to keep both, as the first
    // two rows ask for each spelling.
    fake.redirect("PROGRA~1", "Program Files");
    set("ProgramFiles", "C:\\PROGRA~1");
    expect_rules({{"Program Files", "folder"}, {"PROGRA~1", "folder"}, {"Program Files/App", ""}});
}

// Other spellings the file system resolves to a protected location are
// refused with the same text as its own spelling: 8.3 short names, case
// variants NTFS folds together and Unicode lower case does not (σ / ς),
// a trailing dot or blank, a stream suffix that opens the folder itself.
TEST_F(PlanProtect, WindowsSpellingsThatReachAProtectedLocation) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    windows_environment();
    fake.folder("Users/Σοφοσ");
    fake.folder("Users/bob/Documents");
    fake.folder("Users/bob/Downloads");
    fake.folder("Users/bob/AppData");
    fake.folder("Users/bob/Documents/notes");
    fake.alias("Users/BOB~1XY", "Users/bob");
    fake.alias("USERS~1", "Users");
    fake.alias("Users/bob/DOCU~OWL", "Users/bob/Documents");
    fake.alias("Users/bob/Documents.", "Users/bob/Documents");
    fake.alias("Users/bob/Downloads. .", "Users/bob/Downloads");
    fake.alias("Users/bob/APPDAT~1", "Users/bob/AppData");
    fake.alias("Users/bob/Documents::$INDEX_ALLOCATION", "Users/bob/Documents", /*listed=*/false);
    fake.alias("Users/bob/AppData:$I30:$INDEX_ALLOCATION", "Users/bob/AppData", /*listed=*/false);
    fake.alias("Users::$INDEX_ALLOCATION", "Users", /*listed=*/false);
    fake.alias("WINDOW~1", "Windows");
    fake.alias("Windows::$INDEX_ALLOCATION", "Windows", /*listed=*/false);
    fake.alias("PROGRA~1", "Program Files");
    fake.alias("Program Files::$INDEX_ALLOCATION", "Program Files", /*listed=*/false);
    fake.alias("Users/Σοφος", "Users/Σοφοσ");  // NTFS upper-cases both sigmas to Σ
    set("USERPROFILE", "C:\\Users\\Σοφοσ");
    ProbeCache sofos_probes(fake);
    const ProtectionRules sofos = ProtectionRules::gather(locations(), sofos_probes);
    set("USERPROFILE", "C:\\Users\\bob");

    struct Row {
        const char* given;
        const char* expect;
        const char* shown;  // the path in the refusal: the folder as the file system names it
    };
    const Row rows[] = {
        {"C:\\Users\\BOB~1XY", "home", "Users/bob"},
        {"C:\\USERS~1", "home", "Users"},
        {"C:\\Users\\bob\\DOCU~OWL", "Documents", "Users/bob/Documents"},
        {"C:\\USERS~1\\BOB~1XY\\DOCU~OWL", "Documents", "Users/bob/Documents"},
        {"C:\\Users\\bob\\Documents.", "Documents", "Users/bob/Documents"},
        {"C:\\Users\\bob\\Downloads. .", "Downloads", "Users/bob/Downloads"},
        {"C:\\Users\\bob\\APPDAT~1", "AppData", "Users/bob/AppData"},
        {"C:\\Users\\bob\\Documents::$INDEX_ALLOCATION", "Documents", "Users/bob/Documents"},
        {"C:\\Users\\bob\\AppData:$I30:$INDEX_ALLOCATION", "AppData", "Users/bob/AppData"},
        {"C:\\Users::$INDEX_ALLOCATION", "home", "Users"},
        {"C:\\WINDOW~1", "area", "Windows"},
        {"C:\\Windows::$INDEX_ALLOCATION", "area", "Windows"},
        {"C:\\PROGRA~1", "folder", "Program Files"},
        {"C:\\Program Files::$INDEX_ALLOCATION", "folder", "Program Files"},
    };
    for (const Row& row : rows) {
        Plan p = plan({row.given});
        ASSERT_EQ(p.skipped.size(), 1u) << row.given;
        EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown(row.shown)) << row.given;
        EXPECT_EQ(refusal(p.skipped[0].reason), expected(row.expect)) << row.given;
        EXPECT_TRUE(p.entries.empty()) << row.given;
    }
    // Contents stay deletable in every spelling.
    Plan inside = plan({"C:\\Users\\bob\\DOCU~OWL\\notes"});
    EXPECT_TRUE(inside.skipped.empty());
    EXPECT_EQ(selected_paths(inside), (std::vector<std::string>{shown("Users/bob/Documents/notes")}));

    // The final sigma of the stored name against the ordinary one given.
    ProbeCache sigma_probes(fake);
    Resolution sigma = resolve_target(os::from_utf8("C:\\Users\\Σοφος"), sigma_probes);
    ASSERT_TRUE(sigma);
    const std::optional<Reason> sigma_refused = sofos.check(sigma->path, sofos_probes);
    ASSERT_TRUE(sigma_refused);
    EXPECT_EQ(refusal(*sigma_refused), expected("home"));
}

// Two spellings of one item make one entry, shown under its stored name.
TEST_F(PlanProtect, WindowsSpellingsOfOneItemMakeOneEntry) {
    if (!windows_paths()) GTEST_SKIP() << "Windows path rules";
    fake.folder("work");
    fake.folder("work/Reports");
    fake.file("work/Reports/q1.txt", 5);
    fake.alias("work/REPORT~1", "work/Reports");
    fake.alias("work/Reports::$INDEX_ALLOCATION", "work/Reports", /*listed=*/false);
    const std::vector<std::vector<std::string_view>> inputs = {
        {"C:\\work\\REPORT~1", "C:\\work\\Reports"},
        {"C:\\work\\Reports::$INDEX_ALLOCATION", "C:\\work\\reports."},
        {"C:\\work\\REPORT~1\\q1.txt", "C:\\work\\Reports::$INDEX_ALLOCATION"},
    };
    fake.alias("work/reports.", "work/Reports");
    for (const auto& given : inputs) {
        std::vector<os::PathString> paths;
        for (std::string_view g : given) paths.push_back(os::from_utf8(g));
        Plan p = build(paths);
        EXPECT_TRUE(p.skipped.empty()) << given[0];
        EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("work/Reports/q1.txt"), shown("work/Reports")}))
            << given[0] << " + " << given[1];
    }
}

// Linux file systems that ignore case (vfat, ext4 with casefold): the
// kernels here mount neither, so the mount is the seam's.
TEST_F(PlanProtect, LinuxCaseInsensitiveMount) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    for (const char* folder : {"media", "media/usb", "media/usb/Home", "media/usb/Home/bob",
                               "media/usb/Home/bob/Documents", "media/usb/Home/bob/.ssh", "media/usb/Home/bob/work"})
        fake.folder(folder);
    fake.file("media/usb/Home/bob/work/a.txt", 3);
    // Names from this folder down are matched without regard to case, as on such a mount.
    fake.case_insensitive("media/usb");
    set("HOME", "/media/usb/Home/bob");
    struct Row {
        const char* given;
        const char* expect;
        const char* shown;
    };
    // Only the last component is shown under its stored name; the parents stay as given. So
    // /media/usb/HOME/BOB/documents is shown as media/usb/HOME/BOB/Documents, and the reason still
    // names Documents.
    const Row rows[] = {
        {"/media/usb/Home/bob/DOCUMENTS", "Documents", "media/usb/Home/bob/Documents"},
        {"/media/usb/HOME/BOB/documents", "Documents", "media/usb/HOME/BOB/Documents"},
        {"/media/usb/home/bob/.SSH", ".ssh", "media/usb/home/bob/.ssh"},
        {"/media/usb/home/BOB", "home", "media/usb/home/bob"},
        {"/media/usb/HOME", "home", "media/usb/Home"},
        {"/media/usb/home/bob/work", "", "media/usb/home/bob/work"},
    };
    for (const Row& row : rows) {
        Plan p = plan({row.given});
        if (*row.expect == '\0') {
            EXPECT_TRUE(p.skipped.empty()) << row.given;
            EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown(row.shown)})) << row.given;
            continue;
        }
        ASSERT_EQ(p.skipped.size(), 1u) << row.given;
        EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown(row.shown)) << row.given;
        EXPECT_EQ(refusal(p.skipped[0].reason), expected(row.expect)) << row.given;
    }
    // Two spellings of one file: one entry.
    Plan twice = plan({"/media/usb/Home/bob/work/A.TXT", "/media/usb/home/bob/WORK/a.txt"});
    // Both the file name and a parent folder differ in case, so comparing the paths as text would
    // give two entries and count the file twice.
    EXPECT_EQ(twice.entries.size(), 1u);
    EXPECT_EQ(twice.files, 1u);
}

// A link given by name stays the link, whatever it leads to.
TEST_F(PlanProtect, LinkToAProtectedFolderStaysALink) {
    // The variable that names the home depends on the platform, so this test runs on both.
    const char* home_var = windows_paths() ? "USERPROFILE" : "HOME";
    fake.folder("home");
    fake.folder("home/bob");
    fake.folder("home/bob/Documents");
    fake.link("docs-link");
    fake.redirect("docs-link", "home/bob/Documents");
    set(home_var, os::to_utf8(fake_path("home/bob")));
    Plan p = plan_native({"docs-link"});
    EXPECT_TRUE(p.skipped.empty());
    ASSERT_EQ(p.entries.size(), 1u);
    // The plan holds the link itself. Removing it leaves the Documents folder it leads to
    // untouched, so no protection rule applies.
    EXPECT_EQ(p.entries[0].identity.kind, EntryKind::Link);
    // No listing means planning did not go through the link into the folder.
    EXPECT_EQ(fake.listings("home/bob/Documents"), 0);
}

TEST_F(PlanProtect, LinuxLocations) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    fake.folder("home");
    fake.folder("home/bob");
    set("HOME", "/home/bob");
    // An area such as usr is refused at any depth, while tmp and var are refused only as
    // themselves. usrlocal and home/bobby begin like protected names but are other components, so
    // they are accepted. root is a plain system folder here because HOME points elsewhere.
    expect_rules({
        {"home/bob", "home"},
        {"home", "home"},
        {"home/bob/Documents", "Documents"},
        {"home/bob/Templates", "Templates"},
        {"home/bob/.config", ".config"},
        {"home/bob/.local", ".local"},
        {"home/bob/.ssh", ".ssh"},
        {"home/bob/.gnupg", ".gnupg"},
        {"home/bob/documents", ""},  // case matters here
        {"home/bob/Documents/x", ""},
        {"home/bob/.config/app", ""},
        {"home/bob/.ssh/known_hosts", ""},
        {"home/alice", ""},
        {"home/bobby", ""},
        {"usr", "area"},
        {"usr/lib/x", "area"},
        {"etc", "area"},
        {"proc/1", "area"},
        {"bin", "area"},
        {"usrlocal", ""},
        {"tmp", "folder"},
        {"var", "folder"},
        {"var/tmp", "folder"},
        {"root", "folder"},
        {"tmp/x", ""},
        {"opt/app", ""},
        {"mnt/disk", ""},
    });
}

// The folders a Linux system keeps its programs' data, logs, caches, queues
// and run-time state in: never the folder itself, though what is inside can
// go; the package managers' and the service manager's records never, with
// everything in them.
TEST_F(PlanProtect, LinuxSystemDataFolders) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    // The records win over the folder around them: var/lib/app can go, var/lib/dpkg/status cannot.
    // The whole path decides, not the last name, so var/lib/apt is an area and var/cache/apt is
    // not. var/libx, var/lib/dpkg-old and var/lib/systemdx guard against matching by prefix.
    expect_rules({
        {"opt", "folder"},
        {"srv", "folder"},
        {"var/lib", "folder"},
        {"var/log", "folder"},
        {"var/cache", "folder"},
        {"var/spool", "folder"},
        {"var/mail", "folder"},
        {"var/backups", "folder"},
        {"var/opt", "folder"},
        {"run", "folder"},
        {"snap", "folder"},
        {"opt/app", ""},
        {"srv/www", ""},
        {"var/lib/app", ""},
        {"var/log/syslog", ""},
        {"var/log/journal", ""},
        {"var/cache/apt", ""},
        {"var/spool/cron", ""},
        {"var/mail/bob", ""},
        {"var/backups/passwd.bak", ""},
        {"var/opt/app", ""},
        {"run/user", ""},
        {"snap/app", ""},
        {"var/libx", ""},
        {"var/lib/dpkg", "area"},
        {"var/lib/dpkg/status", "area"},
        {"var/lib/dpkg/info/bash.list", "area"},
        {"var/lib/apt", "area"},
        {"var/lib/apt/lists", "area"},
        {"var/lib/rpm", "area"},
        {"var/lib/rpm/rpmdb.sqlite", "area"},
        {"var/lib/systemd", "area"},
        {"var/lib/systemd/random-seed", "area"},
        {"var/cache/debconf", "area"},
        {"var/cache/debconf/config.dat", "area"},
        {"var/lib/ucf", "area"},
        {"var/lib/dnf", "area"},
        {"var/lib/dnf/history.sqlite", "area"},
        {"var/lib/alternatives", "area"},
        {"var/lib/selinux", "area"},
        {"var/lib/dpkg-old", ""},
        {"var/lib/systemdx", ""},
    });
}

// lost+found at the root of every mounted file system: fsck puts what it
// recovers there and expects the folder to exist.
TEST_F(PlanProtect, LinuxLostAndFoundOfEveryMount) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    // The mount points come from the table, not from the fake tree. One has a blank in its path,
    // which must survive as part of the name.
    for (const char* mount : {"/", "/mnt/data", "/media/usb stick"})
        tables.mount_points.push_back(os::from_utf8(mount));
    // The name alone protects nothing: mnt/lost+found is accepted because mnt is not in the table.
    // What fsck has put inside can be deleted.
    expect_rules({
        {"lost+found", "folder"},
        {"mnt/data/lost+found", "folder"},
        {"media/usb stick/lost+found", "folder"},
        {"mnt/data/lost+found/#1234", ""},
        {"mnt/lost+found", ""},
        {"home/lost+found", ""},
    });
    tables.mount_points.clear();
    // The same path was refused above, so its protection came from the mount table alone.
    expect_rules({{"mnt/data/lost+found", ""}});
}

// Every account a person logs in with keeps its home and standard folders,
// whoever runs quelm: root with HOME=/root must not plan /home/alice/.ssh.
TEST_F(PlanProtect, LinuxHomesOfEveryRegularAccount) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    tables.accounts = {
        account("root", 0, "/root"),
        account("daemon", 1, "/usr/sbin"),
        account("alice", 1000, "/home/alice"),
        account("carol", 59999, "/srv/carol"),
        account("svc", 60000, "/var/svc"),
        account("dirsvc", 70001, "/net/people/dirsvc"),
        account("nobody", 65534, "/nonexistent"),
        account("nfsnobody", 4294967294u, "/var/lib/nfs"),
        account("overflow", 4294967295u, "/overflow"),
        account("deploy", 999, "/home/deploy"),
        account("build", 998, "/home/build"),
        account("odd", 1001, "relative/home"),
        account("nohome", 1002, ""),
    };
    tables.running_uid = 0;
    set("HOME", "/root");
    set("SUDO_USER", "deploy");
    expect_rules({
        {"home/alice", "home"},
        {"home", "home"},
        {"home/alice/.ssh", ".ssh"},
        {"home/alice/Documents", "Documents"},
        {"home/alice/.config", ".config"},
        {"home/alice/.ssh/id_ed25519", ""},
        {"home/alice/Documents/x", ""},
        {"home/alice/notes.txt", ""},
        {"srv/carol", "home"},
        {"srv/carol/.gnupg", ".gnupg"},
        {"srv", "home"},
        {"home/deploy", "home"},  // SUDO_USER's, below 1000
        {"home/deploy/.ssh", ".ssh"},
        {"root", "home"},  // the running account's
        {"root/.ssh", ".ssh"},
        {"home/build", ""},  // a system account
        {"home/build/.ssh", ""},
        // Directory services hand out UIDs far above the local range: no upper bound.
        {"var/svc", "home"},
        {"var/svc/.ssh", ".ssh"},
        {"net/people/dirsvc", "home"},
        {"net/people/dirsvc/Documents", "Documents"},
        {"net/people/dirsvc/Documents/x", ""},
        {"net", "home"},
        // The overflow accounts own nothing of a person's.
        {"nonexistent", ""},
        {"var/lib/nfs", ""},
        {"overflow", ""},
        {"relative/home", ""},
        {"home/alicex", ""},
    });
    // Without HOME the other accounts stay protected.
    env.erase("HOME");
    env.erase("SUDO_USER");
    tables.running_uid = 1000;
    expect_rules({{"home/alice", "home"}, {"home/alice/.ssh", ".ssh"}, {"home/deploy", ""}, {"root", "folder"}});
}

// The desktop names the standard folders in the user's language and may put
// them anywhere (user-dirs.dirs); they are protected like the English ones,
// for every protected account and for the running user (whose configuration
// may be elsewhere, XDG_CONFIG_HOME).
TEST_F(PlanProtect, LinuxDesktopFoldersInTheUsersLanguage) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    tables.accounts = {account("alice", 1000, "/home/alice"), account("bob", 70001, "/net/bob"),
                       account("build", 998, "/home/build")};
    tables.running_uid = 0;
    set("HOME", "/root");
    set("XDG_CONFIG_HOME", "/cfg");
    const std::map<std::string, std::string> files = {
        {"/home/alice/.config/user-dirs.dirs",
         "# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
         "XDG_MUSIC_DIR=\"/data/alice-musik\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/\"\n"},
        {"/net/bob/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n"},
        {"/home/build/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"},
        {"/cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads-Ordner\"\n"},
        {"/root/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"},
    };
    tables.read_text = [&files](const os::PathString& path) {
        auto it = files.find(os::to_utf8(path));
        return it == files.end() ? std::string() : it->second;
    };
    expect_rules({
        {"home/alice/Schreibtisch", "Schreibtisch"},
        {"home/alice/Dokumente", "Dokumente"},
        {"home/alice/Bilder", "Bilder"},
        {"home/alice/Documents", "Documents"},  // the English names stay protected
        {"data/alice-musik", "alice-musik"},    // moved out of the home
        {"home/alice/Dokumente/brief.odt", ""},
        {"home/alice/Vorlagen", ""},
        {"net/bob/T\u00e9l\u00e9chargements", "T\u00e9l\u00e9chargements"},
        {"root/Downloads-Ordner", "Downloads-Ordner"},  // the running user's, from XDG_CONFIG_HOME
        {"root/Filme", ""},                             // not the file XDG_CONFIG_HOME points away from
        {"home/build/Dokumente", ""},                   // a system account's
    });
}

// Another account's home reached by another path (a bind mount shows the
// same device and inode) is refused as that home, before the mount rule.
TEST_F(PlanProtect, LinuxOtherAccountsHomeInAnotherSpelling) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    fake.folder("home");
    fake.folder("home/alice");
    fake.folder("home/alice/.ssh");
    fake.folder("mnt");
    fake.folder("mnt/alice");
    fake.folder("mnt/ssh");
    // Copying the identity gives both paths the same device and inode, as a bind mount does. The
    // mount flag is set afterwards, since the copy would overwrite it.
    fake.identity("mnt/alice") = fake.identity("home/alice");
    fake.identity("mnt/alice").mount_root = true;
    fake.identity("mnt/ssh") = fake.identity("home/alice/.ssh");
    fake.identity("mnt/ssh").mount_root = true;
    fake.link("alice-link");
    fake.redirect("alice-link", "home/alice");
    tables.accounts = {account("alice", 1000, "/home/alice")};
    set("HOME", "/root");

    // The first two would be refused as mount points if identities were not compared first. In the
    // third the link is a parent and so is followed, unlike a link given as the target itself.
    const std::pair<const char*, const char*> rows[] = {
        {"/mnt/alice", "home"}, {"/mnt/ssh", ".ssh"}, {"/alice-link/.ssh", ".ssh"}};
    for (const auto& [given, expect] : rows) {
        Plan p = plan({given});
        ASSERT_EQ(p.skipped.size(), 1u) << given;
        EXPECT_EQ(refusal(p.skipped[0].reason), expected(expect)) << given;
        EXPECT_TRUE(p.entries.empty()) << given;
    }
}

TEST_F(PlanProtect, LinuxWithoutHome) {
    if (windows_paths()) GTEST_SKIP() << "Linux path rules";
    // Nobody's home is known: HOME is not set and the account table is empty. home itself stays
    // refused as a system folder, which does not depend on any account.
    expect_rules({{"home/bob", ""}, {"home/bob/.ssh", ""}, {"home", "folder"}, {"usr/bin", "area"}});
}

TEST_F(PlanProtect, EmptyHomeValueProtectsNothing) {
    // Joined onto nothing, the standard names would land at the root of the volume.
    fake.folder("Documents");
    fake.folder("home");
    set(windows_paths() ? "USERPROFILE" : "HOME", "");
    // Documents exists at the root and Downloads does not, so the rows cover both a present and an
    // absent folder.
    expect_rules({{"Documents", ""}, {"home/bob", ""}, {"Downloads", ""}});
}

TEST_F(PlanProtect, HomeReachedThroughALinkIsProtectedByItsCanonicalPath) {
    fake.folder("data");
    fake.folder("data/bob");
    fake.folder("data/bob/Documents");
    fake.folder("home");
    fake.link("home/bob");
    // The home variable names a link, and the real folder lies in data/bob. Protection has to
    // follow it there, so data, the parent of the real folder, is refused as home too.
    fake.redirect("home/bob", "data/bob");
    set(windows_paths() ? "USERPROFILE" : "HOME", os::to_utf8(fake_path("home/bob")));
    expect_rules({{"data/bob", "home"}, {"data", "home"}, {"data/bob/Documents", "Documents"}, {"data/bob/x", ""}});
}

TEST_F(PlanProtect, StandardFolderThatIsALinkProtectsItsTargetNotTheLink) {
    fake.folder("home");
    fake.folder("home/bob");
    fake.folder("Docs");
    fake.file("Docs/report.txt", 5);
    fake.link("home/bob/Documents");
    // The standard folder is a link, so its contents live in Docs, outside the home.
    fake.redirect("home/bob/Documents", "Docs");
    set(windows_paths() ? "USERPROFILE" : "HOME", os::to_utf8(fake_path("home/bob")));

    Plan p = plan_native({"home/bob/Documents", "Docs", "Docs/report.txt"});
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("Docs"));
    // The reason names the standard folder, Documents, although the refused folder is called Docs.
    EXPECT_EQ(refusal(p.skipped[0].reason), expected("Documents"));
    // Fewer components first: the file inside Docs comes before the link.
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("Docs/report.txt"), shown("home/bob/Documents")}));
    // Index 1 relies on the order checked just above.
    EXPECT_EQ(p.entries[1].identity.kind, EntryKind::Link);
}

// Wine points several standard folders at one folder: the refusal names the
// one the user gave, not whichever comes first.
TEST_F(PlanProtect, TwoStandardFoldersInOneNameTheOneGiven) {
    fake.folder("home");
    fake.folder("home/bob");
    fake.folder("home/bob/Documents");
    fake.link("home/bob/Desktop");
    fake.redirect("home/bob/Desktop", "home/bob/Documents");
    set(windows_paths() ? "USERPROFILE" : "HOME", os::to_utf8(fake_path("home/bob")));

    Plan p = plan_native({"home/bob/Documents"});
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_EQ(refusal(p.skipped[0].reason), expected("Documents"));
}

TEST_F(PlanProtect, RefusedTargetsAndAcceptedContentsInOnePlan) {
    fake.folder("home");
    fake.folder("home/bob");
    fake.folder("home/bob/Documents");
    fake.file("home/bob/Documents/cv.txt", 12);
    set(windows_paths() ? "USERPROFILE" : "HOME", os::to_utf8(fake_path("home/bob")));

    Plan p = plan_native({"home/bob", "home/bob/Documents", "home/bob/Documents/cv.txt", "home"});
    // Refusals keep the order in which the targets were given, which the indexes below depend on.
    // The file is accepted although the folder it is in and the home above are both refused.
    ASSERT_EQ(p.skipped.size(), 3u);
    EXPECT_EQ(refusal(p.skipped[0].reason), expected("home"));
    EXPECT_EQ(refusal(p.skipped[1].reason), expected("Documents"));
    EXPECT_EQ(os::to_utf8(p.skipped[2].path), shown("home"));
    EXPECT_EQ(refusal(p.skipped[2].reason), expected("home"));
    EXPECT_EQ(entry_paths(p), (std::vector<std::string>{shown("home/bob/Documents/cv.txt")}));
    // The protected folders are not even looked into.
    EXPECT_EQ(fake.listings("home/bob"), 0);
}

// The mount-point rule: a folder target on another volume than its parent, or a mount root (a bind-mounted file too).
struct MountCase {
    const char* what;
    // The volume the item is on. The parent is on volume 1, so 9 means another volume.
    std::uint64_t serial;
    bool mount_root;
    EntryKind kind;
    // Without the parent's identity there is nothing to compare the volume with, and the target is
    // then accepted.
    bool parent_probe_fails;
    bool refused;
};

// GoogleTest finds this by the argument's type and prints the case by its text; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const MountCase& c, std::ostream* os) { *os << c.what; }

class PlanMountPoint : public PlanTest, public ::testing::WithParamInterface<MountCase> {};

TEST_P(PlanMountPoint, Rule) {
    const MountCase& c = GetParam();
    fake.folder("vol");
    // The reference is to the identity kept in the fake, so setting the mount flag on it changes
    // what planning sees.
    FileIdentity& m = fake.add("vol/m", c.kind, 0, 1, c.serial);
    m.mount_root = c.mount_root;
    // The file is on the same volume as its folder, so the only change of volume is between vol
    // and vol/m.
    if (c.kind == EntryKind::Folder) fake.add("vol/m/inside.txt", EntryKind::File, 3, 1, c.serial);
    if (c.parent_probe_fails) fake.fail_probe("vol", denied_error());

    Plan p = plan_native({"vol/m"});
    if (c.refused) {
        ASSERT_EQ(p.skipped.size(), 1u);
        EXPECT_EQ(os::to_utf8(p.skipped[0].path), shown("vol/m"));
        EXPECT_EQ(refusal(p.skipped[0].reason), refusal(ReasonKind::MountPoint));
        EXPECT_TRUE(p.entries.empty());
        // A refused mount point is not even listed, so nothing on the other volume is read.
        EXPECT_EQ(fake.listings("vol/m"), 0);
    } else {
        EXPECT_TRUE(p.skipped.empty());
        EXPECT_EQ(selected_paths(p), (std::vector<std::string>{shown("vol/m")}));
    }
}

// The bind mounts have the parent's volume number, 1, so only the mount flag can give them away.
// The link is on volume 9 and still accepted, because removing a link does not touch what is
// mounted behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanMountPoint,
    ::testing::Values(MountCase{"same volume", 1, false, EntryKind::Folder, false, false},
                      MountCase{"other volume", 9, false, EntryKind::Folder, false, true},
                      MountCase{"bind mount", 1, true, EntryKind::Folder, false, true},
                      MountCase{"parent unreadable", 9, false, EntryKind::Folder, true, false},
                      MountCase{"mount point given by name is a link", 9, false, EntryKind::Link, false, false},
                      MountCase{"bind-mounted file", 1, true, EntryKind::File, false, true},
                      MountCase{"file on the parent's volume", 1, false, EntryKind::File, false, false}),
    [](const auto& info) { return test_name(info.param.what); });

}  // namespace
}  // namespace quelm::test
