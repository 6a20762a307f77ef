// The standard folder names and the environment that the protected locations
// are read from, replaceable in tests.
#include "os/protect.h"

#include <algorithm>
#include <utility>

#include "os/process.h"

namespace quelm::os {
namespace {

// Keeps two replaceable lookups in function-local statics and selects the home folders to protect
// from the account tables. An installed environment lookup is the switch for both: while it is
// set, neither protect_env nor protect_tables_override falls back to the real system.
// ProtectEnvironmentOverride swaps both lookups in and restores the earlier pair, so nested
// overrides must end in reverse order.
EnvironmentLookup& environment_override() {
    static EnvironmentLookup lookup;
    return lookup;
}

SystemTablesLookup& tables_override() {
    static SystemTablesLookup lookup;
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
    // The lookup's answer is final: a nullopt from it means unset and does not fall through to the
    // real environment.
    if (const EnvironmentLookup& lookup = environment_override()) return lookup(name);
    return get_env(name);
}

std::optional<SystemTables> protect_tables_override() {
    // Tests the environment lookup, not the tables one, so tables installed with an empty
    // environment lookup are ignored.
    if (!environment_override()) return std::nullopt;
    if (const SystemTablesLookup& lookup = tables_override()) return lookup();
    return SystemTables{};
}

std::vector<PathString> protected_homes(const SystemTables& tables, const std::optional<PathString>& sudo_user) {
    std::vector<PathString> homes;
    for (const Account& account : tables.accounts) {
        // UID 1000 is in and 60000 is out; root, UID 0, gets in only as the running or the sudo
        // account.
        const bool regular = account.uid >= 1000 && account.uid < 60000;
        const bool running = account.uid == tables.running_uid;
        const bool sudo = sudo_user && !sudo_user->empty() && from_utf8(account.name) == *sudo_user;
        if (!regular && !running && !sudo) continue;
        // A home that is not an absolute path names no folder that could be protected.
        if (account.home.empty() || account.home.front() != SEPARATOR) continue;
        // The running account may be listed twice, so repeats are expected. The comparison is by
        // exact text: "/home/a" and "/home/a/" both stay.
        if (std::find(homes.begin(), homes.end(), account.home) == homes.end()) homes.push_back(account.home);
    }
    return homes;
}

ProtectEnvironmentOverride::ProtectEnvironmentOverride(EnvironmentLookup lookup, SystemTablesLookup tables)
    : previous_(std::exchange(environment_override(), std::move(lookup))),
      previous_tables_(std::exchange(tables_override(), std::move(tables))) {}

ProtectEnvironmentOverride::~ProtectEnvironmentOverride() {
    environment_override() = std::move(previous_);
    tables_override() = std::move(previous_tables_);
}

}  // namespace quelm::os
