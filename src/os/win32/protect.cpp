// Protected locations on Windows, from the standard environment variables.
#include "os/protect.h"

#include <utility>

#include "os/process.h"

namespace quelm::os {
namespace {

// One slot for the whole process, shared by read_env and the constructor and destructor of the
// override. Nothing locks it, so it must not be replaced while another thread reads it.
EnvironmentLookup& environment_override() {
    static EnvironmentLookup lookup;
    return lookup;
}

std::optional<PathString> read_env(const char* name) {
    // An installed lookup answers alone: when it returns nullopt, the real environment is not
    // asked.
    if (const EnvironmentLookup& lookup = environment_override()) return lookup(name);
    return get_env(name);
}

}  // namespace

// Keeps the lookup it replaces, so overrides can nest as long as they end in reverse order. The
// outermost one saves an empty lookup, and putting that back returns read_env to get_env.
ProtectEnvironmentOverride::ProtectEnvironmentOverride(EnvironmentLookup lookup)
    : previous_(std::exchange(environment_override(), std::move(lookup))) {}

ProtectEnvironmentOverride::~ProtectEnvironmentOverride() { environment_override() = std::move(previous_); }

ProtectedLocations protected_locations() {
    ProtectedLocations out;
    out.home = read_env("USERPROFILE");
    out.standard_names = {"Library", "Desktop", "Documents", "Downloads", "Pictures", "Movies",
                          "Music", "Public", "Applications", "Videos", "AppData", "OneDrive",
                          "iCloud Drive (Archive)"};
    for (const char* name : {"SystemRoot", "windir"}) {
        if (auto value = read_env(name)) out.system_areas.push_back(std::move(*value));
    }
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "PUBLIC"}) {
        if (auto value = read_env(name)) out.system_folders.push_back(std::move(*value));
    }
    if (auto drive = read_env("SystemDrive")) out.system_folders.push_back(*drive + L"\\Users");
    return out;
}

}  // namespace quelm::os
