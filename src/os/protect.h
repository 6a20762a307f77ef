#pragma once
// Where the locations come from that planning never deletes. Only the raw
// values are gathered here; canonical forms and the rules live in src/plan.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/path.h"

namespace quelm::os {

struct ProtectedLocations {
    // The home folder as set (Windows USERPROFILE, POSIX HOME); nullopt when unset.
    std::optional<PathString> home;
    // Names of the standard folders directly inside the home folder, in rule order (ASCII).
    std::vector<std::string> standard_names;
    // The folder and everything in it is protected (Windows SystemRoot, windir).
    std::vector<PathString> system_areas;
    // Only the folder itself is protected (program and shared-data folders, the Users folder).
    std::vector<PathString> system_folders;
};

// Reads the environment now.
ProtectedLocations protected_locations();

// The standard folder names of every platform, in rule order; each backend
// appends the ones of its own system.
std::vector<std::string> standard_folder_names();

// Environment lookup used by protected_locations.
using EnvironmentLookup = std::function<std::optional<PathString>(const char* name)>;

// A variable as protected_locations sees it: the override's, else the process's.
std::optional<PathString> protect_env(const char* name);

// Replaces the environment that protected_locations reads for its lifetime (tests only).
class ProtectEnvironmentOverride {
public:
    explicit ProtectEnvironmentOverride(EnvironmentLookup lookup);
    ~ProtectEnvironmentOverride();
    ProtectEnvironmentOverride(const ProtectEnvironmentOverride&) = delete;
    ProtectEnvironmentOverride& operator=(const ProtectEnvironmentOverride&) = delete;

private:
    EnvironmentLookup previous_;
};

}  // namespace quelm::os
