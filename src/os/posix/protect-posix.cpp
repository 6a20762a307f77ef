// Protected locations on Linux: the home folder with its standard folders,
// the system areas and the system folders of the file-system hierarchy.
#include "os/protect.h"

namespace quelm::os {

ProtectedLocations protected_locations() {
    ProtectedLocations out;
    out.home = protect_env("HOME");
    out.standard_names = standard_folder_names();
    // What desktops and the shell keep in a Linux home folder besides.
    for (const char* name : {"Templates", ".config", ".local", ".ssh", ".gnupg"}) out.standard_names.emplace_back(name);
    out.system_areas = {"/bin",   "/boot",   "/dev",  "/etc",  "/lib", "/lib32",
                        "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr"};
    out.system_folders = {"/home", "/root", "/opt",   "/srv", "/var", "/var/tmp",
                          "/tmp",  "/mnt",  "/media", "/run", "/snap"};
    return out;
}

}  // namespace quelm::os
