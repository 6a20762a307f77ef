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

namespace {

// The overflow account of NFS and user namespaces: its files belong to no one.
bool is_nobody(const Account& account) {
    return account.name == "nobody" || account.name == "nfsnobody" || account.uid == 65534 ||
           account.uid >= 4294967294u;
}

}  // namespace

std::vector<PathString> protected_homes(const SystemTables& tables, const std::optional<PathString>& sudo_user) {
    std::vector<PathString> homes;
    for (const Account& account : tables.accounts) {
        const bool regular = account.uid >= 1000 && !is_nobody(account);
        const bool running = account.uid == tables.running_uid;
        const bool sudo = sudo_user && !sudo_user->empty() && from_utf8(account.name) == *sudo_user;
        if (!regular && !running && !sudo) continue;
        // A home that is not an absolute path names no folder that could be protected.
        if (account.home.empty() || account.home.front() != SEPARATOR) continue;
        if (std::find(homes.begin(), homes.end(), account.home) == homes.end()) homes.push_back(account.home);
    }
    return homes;
}

std::vector<NamedFolder> parse_user_dirs(std::string_view text, const PathString& home) {
    std::vector<NamedFolder> out;
    const std::string home_utf8 = to_utf8(home);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // XDG_<NAME>_DIR="value", the form xdg-user-dirs writes; anything else is passed over.
        const std::size_t equals = line.find('=');
        if (line.rfind("XDG_", 0) != 0 || equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        if (key.size() < 9 || key.substr(key.size() - 4) != "_DIR") continue;
        std::string_view quoted = line.substr(equals + 1);
        while (!quoted.empty() && (quoted.back() == ' ' || quoted.back() == '\t' || quoted.back() == '\r'))
            quoted.remove_suffix(1);
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') continue;
        std::string value;
        for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;  // an escaped character stands for itself
            value += quoted[i];
        }
        std::string path;
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            path = home_utf8 + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            path = value;
        else
            continue;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // A folder set to the home itself is how the file switches one off.
        if (path == home_utf8 || path.empty()) continue;
        const std::size_t slash = path.rfind('/');
        out.push_back({from_utf8(path), path.substr(slash + 1)});
    }
    return out;
}

}  // namespace quelm::os
