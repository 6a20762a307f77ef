// The one reader of the mount table, for the protection rules and the medium query.
#include "os/posix/mounts-posix.h"

#include <cstdio>
#include <fstream>

namespace quelm::os::posix {
namespace {

// The mount table writes blanks, tabs, newlines and backslashes in a mount
// point as three octal digits after a backslash.
std::string unescape_mount_field(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at, char top) { return field[at] >= '0' && field[at] <= top; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<Mount> parse_mountinfo(std::istream& mountinfo) {
    std::vector<Mount> mounts;
    for (std::string line; std::getline(mountinfo, line);) {
        std::string fields[5];
        std::size_t at = 0;
        int found = 0;
        while (found < 5) {
            const std::size_t end = line.find(' ', at);
            fields[found++] = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        if (found < 5) continue;
        Mount mount;
        mount.point = unescape_mount_field(fields[4]);
        mount.device_known = std::sscanf(fields[2].c_str(), "%u:%u", &mount.major, &mount.minor) == 2;
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::vector<Mount> read_mounts() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    return parse_mountinfo(mountinfo);
}

}  // namespace quelm::os::posix
