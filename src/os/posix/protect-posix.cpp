// Protected locations on Linux: the home folders with their standard folders
// of every account a person uses, the system areas and the system folders of
// the file-system hierarchy, and the lost+found folder of every file system.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "os/posix/mounts-posix.h"
#include "os/process.h"
#include "os/protect.h"

namespace quelm::os {
namespace {

void add_account(std::vector<Account>& out, const passwd* pw) {
    if (pw && pw->pw_name && pw->pw_dir)
        out.push_back({pw->pw_name, static_cast<std::uint32_t>(pw->pw_uid), pw->pw_dir});
}

// A small text file, read whole; empty when it is not there or unreadable.
std::string small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    // user-dirs.dirs is a few hundred bytes; anything beyond 64 KiB is no such file.
    for (ssize_t n; text.size() < 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

SystemTables read_system_tables(const EnvironmentLookup& env) {
    SystemTables tables;
    tables.running_uid = static_cast<std::uint32_t>(getuid());
    // Planning runs on one thread, so the database's shared cursor is ours here.
    setpwent();
    while (const passwd* pw = getpwent()) add_account(tables.accounts, pw);
    endpwent();
    // A directory service may list no accounts at all, yet still answer for these two.
    add_account(tables.accounts, getpwuid(getuid()));
    if (auto sudo = env("SUDO_USER"); sudo && !sudo->empty()) add_account(tables.accounts, getpwnam(sudo->c_str()));

    for (posix::Mount& mount : posix::read_mounts()) tables.mount_points.push_back(std::move(mount.point));
    tables.read_text = small_file;
    return tables;
}

// The desktop's standard folders of the account whose home is `home`, from
// its user-dirs.dirs (`config` the account's configuration folder).
void add_desktop_folders(std::vector<NamedFolder>& out, const SystemTables& tables, const PathString& home,
                         const PathString& config) {
    if (!tables.read_text) return;
    for (NamedFolder& folder : parse_user_dirs(tables.read_text(config + "/user-dirs.dirs"), home))
        out.push_back(std::move(folder));
}

}  // namespace

ProtectedLocations protected_locations() {
    const EnvironmentLookup env = &get_env;
    return protected_locations({env, [&env] { return read_system_tables(env); }});
}

ProtectedLocations protected_locations(const ProtectSources& sources) {
    ProtectedLocations out;
    out.home = sources.env("HOME");
    const SystemTables tables = sources.tables ? sources.tables() : SystemTables{};
    out.other_homes = protected_homes(tables, sources.env("SUDO_USER"));
    // The running user's configuration may live elsewhere; the other accounts' where it usually does.
    if (out.home && !out.home->empty() && out.home->front() == SEPARATOR) {
        const std::optional<PathString> config = sources.env("XDG_CONFIG_HOME");
        add_desktop_folders(
            out.desktop_folders, tables, *out.home,
            config && !config->empty() && config->front() == SEPARATOR ? *config : *out.home + "/.config");
    }
    for (const PathString& home : out.other_homes)
        add_desktop_folders(out.desktop_folders, tables, home, home + "/.config");
    out.standard_names = standard_folder_names();
    // What desktops and the shell keep in a Linux home folder besides.
    for (const char* name : {"Templates", ".config", ".local", ".ssh", ".gnupg"}) out.standard_names.emplace_back(name);
    out.system_areas = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/sbin",
                        "/sys", "/usr",
                        // Without the package managers' records the system can no
                        // longer be updated or repaired.
                        "/var/lib/dpkg", "/var/lib/apt", "/var/cache/debconf", "/var/lib/ucf", "/var/lib/rpm",
                        "/var/lib/dnf", "/var/lib/alternatives",
                        // The service manager's state, and SELinux's policy store, without which Fedora
                        // cannot load or change its policy.
                        "/var/lib/systemd", "/var/lib/selinux"};
    // Programs keep their data, logs, caches, queues and run-time state in
    // these: what is inside may go, the folders themselves are expected.
    out.system_folders = {"/home",    "/root",      "/opt",       "/srv",      "/var",         "/var/tmp",
                          "/tmp",     "/mnt",       "/media",     "/run",      "/snap",        "/var/lib",
                          "/var/log", "/var/cache", "/var/spool", "/var/mail", "/var/backups", "/var/opt"};
    // fsck puts what it recovers into lost+found and expects to find the folder there.
    for (const PathString& mount : tables.mount_points) {
        if (mount.empty() || mount.front() != SEPARATOR) continue;
        out.system_folders.push_back(mount == "/" ? PathString("/lost+found") : mount + "/lost+found");
    }
    return out;
}

}  // namespace quelm::os
