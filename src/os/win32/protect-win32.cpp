// Protected locations on Windows, from the standard environment variables.
#include "os/process.h"
#include "os/protect.h"

#include <utility>

namespace quelm::os {

ProtectedLocations protected_locations() { return protected_locations({&get_env, {}}); }

ProtectedLocations protected_locations(const ProtectSources& sources) {
    const EnvironmentLookup& protect_env = sources.env;
    ProtectedLocations out;
    out.home = protect_env("USERPROFILE");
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
