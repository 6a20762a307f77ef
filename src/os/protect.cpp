// The standard folder names, and which accounts' homes are protected.
#include "os/protect.h"

#include <algorithm>

namespace quelm::os {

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

std::vector<PathString> protected_homes(const SystemTables& tables, const std::optional<PathString>& sudo_user) {
    std::vector<PathString> homes;
    for (const Account& account : tables.accounts) {
        const bool regular = account.uid >= 1000 && account.uid < 60000;
        const bool running = account.uid == tables.running_uid;
        const bool sudo = sudo_user && !sudo_user->empty() && from_utf8(account.name) == *sudo_user;
        if (!regular && !running && !sudo) continue;
        // A home that is not an absolute path names no folder that could be protected.
        if (account.home.empty() || account.home.front() != SEPARATOR) continue;
        if (std::find(homes.begin(), homes.end(), account.home) == homes.end()) homes.push_back(account.home);
    }
    return homes;
}

}  // namespace quelm::os
