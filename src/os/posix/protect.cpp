// Protected locations on Linux: the home folder with its standard folders,
// the system areas and the system folders of the file-system hierarchy.
#include "os/protect.h"

namespace quelm::os {

ProtectedLocations protected_locations() {
    ProtectedLocations out;
    out.home = protect_env("HOME");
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
