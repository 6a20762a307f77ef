// The standard folder names and the environment that the protected locations
// are read from, replaceable in tests.
#include "os/protect.h"

#include <utility>

#include "os/process.h"

namespace quelm::os {
namespace {

EnvironmentLookup& environment_override() {
    static EnvironmentLookup lookup;
    return lookup;
}

}  // namespace

std::vector<std::string> standard_folder_names() {
    return {"Library",
            "Desktop",
            "Documents",
            "Downloads",
            "Pictures",
            "Movies",
            "Music",
            "Public",
            "Applications",
            "Videos",
            "AppData",
            "OneDrive",
            "iCloud Drive (Archive)"};
}

std::optional<PathString> protect_env(const char* name) {
    if (const EnvironmentLookup& lookup = environment_override()) return lookup(name);
    return get_env(name);
}

ProtectEnvironmentOverride::ProtectEnvironmentOverride(EnvironmentLookup lookup)
    : previous_(std::exchange(environment_override(), std::move(lookup))) {}

ProtectEnvironmentOverride::~ProtectEnvironmentOverride() { environment_override() = std::move(previous_); }

}  // namespace quelm::os
