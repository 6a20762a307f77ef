// Protected locations on Linux: the home folder with its standard folders,
// the system areas and the system folders of the file-system hierarchy.
#include "os/protect.h"

#include <utility>

#include "os/process.h"

namespace quelm::os {
namespace {

EnvironmentLookup& environment_override() {
    static EnvironmentLookup lookup;
    return lookup;
}

std::optional<PathString> read_env(const char* name) {
    if (const EnvironmentLookup& lookup = environment_override()) return lookup(name);
    return get_env(name);
}

}  // namespace

ProtectEnvironmentOverride::ProtectEnvironmentOverride(EnvironmentLookup lookup)
    : previous_(std::exchange(environment_override(), std::move(lookup))) {}

ProtectEnvironmentOverride::~ProtectEnvironmentOverride() { environment_override() = std::move(previous_); }

ProtectedLocations protected_locations() {
    ProtectedLocations out;
    out.home = read_env("HOME");
    out.standard_names = {"Library", "Desktop", "Documents", "Downloads", "Pictures", "Movies",
                          "Music", "Public", "Applications", "Videos", "AppData", "OneDrive",
                          "iCloud Drive (Archive)", "Templates", ".config", ".local", ".ssh", ".gnupg"};
    out.system_areas = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64",
                        "/libx32", "/proc", "/sbin", "/sys", "/usr"};
    out.system_folders = {"/home", "/root", "/opt", "/srv", "/var", "/var/tmp",
                          "/tmp", "/mnt", "/media", "/run", "/snap"};
    return out;
}

}  // namespace quelm::os
