// Protected locations on Linux: the home folders with their standard folders
// of every account a person uses, the system areas and the system folders of
// the file-system hierarchy, and the lost+found folder of every file system.
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "os/protect.h"

namespace quelm::os {
namespace {

void add_account(std::vector<Account>& out, const passwd* pw) {
    if (pw && pw->pw_name && pw->pw_dir)
        out.push_back({pw->pw_name, static_cast<std::uint32_t>(pw->pw_uid), pw->pw_dir});
}

// The mount table writes blanks, tabs, newlines and backslashes in a mount
// point as three octal digits after a backslash.
PathString unescape_mount_field(const std::string& field) {
    PathString out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at, char top) { return field[at] >= '0' && field[at] <= top; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

SystemTables read_system_tables() {
    SystemTables tables;
    tables.running_uid = static_cast<std::uint32_t>(getuid());
    // Planning runs on one thread, so the database's shared cursor is ours here.
    setpwent();
    while (const passwd* pw = getpwent()) add_account(tables.accounts, pw);
    endpwent();
    // A directory service may list no accounts at all, yet still answer for these two.
    add_account(tables.accounts, getpwuid(getuid()));
    if (auto sudo = protect_env("SUDO_USER"); sudo && !sudo->empty())
        add_account(tables.accounts, getpwnam(sudo->c_str()));

    // mountinfo: ID, parent ID, major:minor, root within the file system, mount point, ...
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        std::size_t start = 0;
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) continue;
        const std::size_t end = line.find(' ', start);
        tables.mount_points.push_back(unescape_mount_field(line.substr(start, end - start)));
    }
    return tables;
}

}  // namespace

ProtectedLocations protected_locations() {
    ProtectedLocations out;
    out.home = protect_env("HOME");
    std::optional<SystemTables> overridden = protect_tables_override();
    const SystemTables tables = overridden ? std::move(*overridden) : read_system_tables();
    out.other_homes = protected_homes(tables, protect_env("SUDO_USER"));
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
