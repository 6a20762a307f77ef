#pragma once
// Where the locations come from that planning never deletes. Only the raw
// values are gathered here; canonical forms and the rules live in src/plan.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/path.h"

namespace quelm::os {

struct NamedFolder {
    PathString path;
    std::string name;  // UTF-8
};

struct ProtectedLocations {
    // The home folder as set (Windows USERPROFILE, POSIX HOME); nullopt when unset.
    std::optional<PathString> home;
    // The home folders of the other accounts whose profiles are protected as well (POSIX).
    std::vector<PathString> other_homes;
    // Names of the standard folders directly inside the home folder, in rule order (ASCII).
    std::vector<std::string> standard_names;
    // The standard folders the desktop names, wherever they are (POSIX: each
    // protected home's user-dirs.dirs; Windows: the known folders, redirected
    // or not), each with the name its refusal shows.
    std::vector<NamedFolder> desktop_folders;
    // The folder and everything in it is protected (Windows SystemRoot, windir).
    std::vector<PathString> system_areas;
    // Only the folder itself is protected (program and shared-data folders, the Users folder).
    std::vector<PathString> system_folders;
    // Items are told apart by their number alone, whatever volume they are
    // reported on (Wine: one Unix file system under two drive letters gives
    // one file two volume serials). Refuses more, never less.
    bool same_item_by_index = false;
};

// The standard folder names of every platform, in rule order; each backend
// appends the ones of its own system.
std::vector<std::string> standard_folder_names();

// One entry of the system's account database.
struct Account {
    std::string name;
    std::uint32_t uid = 0;
    PathString home;
};

// What the system itself says about its accounts and file systems (POSIX).
struct SystemTables {
    std::vector<Account> accounts;  // every account, plus the running one and SUDO_USER's
    std::uint32_t running_uid = 0;
    std::vector<PathString> mount_points;  // every mounted file system's root folder
    // The content of a small configuration file of an account (its
    // user-dirs.dirs); "" where there is none. Unset: no file is read.
    std::function<std::string(const PathString& path)> read_text;
    // Windows: the shell's known folders of the user (SHGetKnownFolderPath),
    // where they are now, redirected or not; each with its English name.
    std::vector<NamedFolder> known_folders;
    // Windows: the profile folders the system knows, whatever the environment
    // says: the running account's (its token, the shell's Profile folder) and
    // every account's listed in the registry's ProfileList.
    std::vector<PathString> profiles;
};

// The accounts whose home and standard folders are protected: every one
// with a UID of 1000 or more (directory services hand out large ones) but
// nobody's, the one running the program and the one named by SUDO_USER; their
// home folders in database order, each once.
std::vector<PathString> protected_homes(const SystemTables& tables, const std::optional<PathString>& sudo_user);

// The folders an XDG user-dirs.dirs file names (XDG_DOCUMENTS_DIR="$HOME/Dokumente"
// and the like), for the account whose home is `home`: "$HOME" stands for it,
// other values must be absolute; one that is the home itself names no folder.
// Each with its last name for the refusal.
std::vector<NamedFolder> parse_user_dirs(std::string_view text, const PathString& home);

// Environment lookup, and the system's tables, that protected_locations reads.
using EnvironmentLookup = std::function<std::optional<PathString>(const char* name)>;
using SystemTablesLookup = std::function<SystemTables()>;

// Where the protected locations are read from: the process's environment and
// the system's own tables, or a test's. Without tables there are no accounts
// and no mounts, so a test never depends on the machine's.
struct ProtectSources {
    EnvironmentLookup env;
    SystemTablesLookup tables;  // POSIX; Windows: its known folders and profiles
};

// Reads the locations from `sources` now.
ProtectedLocations protected_locations(const ProtectSources& sources);
// Reads them from this process's environment and the system's tables now.
ProtectedLocations protected_locations();

}  // namespace quelm::os
