// Protected locations on Windows, from the standard environment variables
// and the shell's known folders.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <utility>

#include "os/process.h"
#include "os/protect.h"

namespace quelm::os {
namespace {

// The known folders a user keeps personal data in. Redirected ones (to
// another drive, to OneDrive) are where the shell says, not under the profile.
std::vector<NamedFolder> read_known_folders() {
    const struct {
        const KNOWNFOLDERID* id;
        const char* name;
    } folders[] = {
        {&FOLDERID_Documents, "Documents"},
        {&FOLDERID_Desktop, "Desktop"},
        {&FOLDERID_Downloads, "Downloads"},
        {&FOLDERID_Pictures, "Pictures"},
        {&FOLDERID_Music, "Music"},
        {&FOLDERID_Videos, "Videos"},
        {&FOLDERID_SkyDrive, "OneDrive"},
        {&FOLDERID_Favorites, "Favorites"},
        {&FOLDERID_Contacts, "Contacts"},
        {&FOLDERID_Links, "Links"},
        {&FOLDERID_SavedGames, "Saved Games"},
    };
    std::vector<NamedFolder> out;
    for (const auto& folder : folders) {
        PWSTR path = nullptr;
        // Not created where missing, and without checking that it is there: only where it would be.
        if (SUCCEEDED(SHGetKnownFolderPath(*folder.id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr &&
            path[0] != L'\0')
            out.push_back({PathString(path), folder.name});
        CoTaskMemFree(path);
    }
    return out;
}

}  // namespace

ProtectedLocations protected_locations() { return protected_locations({&get_env, {}}); }

ProtectedLocations protected_locations(const ProtectSources& sources) {
    const EnvironmentLookup& protect_env = sources.env;
    ProtectedLocations out;
    out.home = protect_env("USERPROFILE");
    // The shell's own answer unless the caller hands in the tables.
    out.desktop_folders = sources.tables ? sources.tables().known_folders : read_known_folders();
    out.standard_names = standard_folder_names();
    for (const char* name : {"SystemRoot", "windir"}) {
        if (auto value = protect_env(name)) out.system_areas.push_back(std::move(*value));
    }
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "PUBLIC"}) {
        if (auto value = protect_env(name)) out.system_folders.push_back(std::move(*value));
    }
    if (auto drive = protect_env("SystemDrive")) out.system_folders.push_back(*drive + L"\\Users");
    return out;
}

}  // namespace quelm::os
