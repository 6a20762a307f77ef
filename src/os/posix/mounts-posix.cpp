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
    // A backslash not followed by three valid digits is copied as it stands. The top digit stops
    // at 3 so the value fits a byte: "\040" gives 0*64 + 4*8 + 0 = 32, a blank, and "\377" gives
    // 255.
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

// Splits each line at single blanks before unescaping anything, so an escaped blank in a mount
// point can't be taken for a separator.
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
        // A line that ends right after the mount point still counts five fields and is kept, with
        // type, source and options left empty.
        if (found < 5) continue;
        Mount mount;
        mount.point = unescape_mount_field(fields[4]);
        // A half-readable number can leave major set, so both numbers count only when device_known
        // is true.
        mount.device_known = std::sscanf(fields[2].c_str(), "%u:%u", &mount.major, &mount.minor) == 2;
        // The optional fields end at a lone "-": type, source, options.
        if (const std::size_t dash = line.find(" - "); dash != std::string::npos) {
            const std::string rest = line.substr(dash + 3);
            const std::size_t type_end = rest.find(' ');
            mount.type = unescape_mount_field(rest.substr(0, type_end));
            if (type_end != std::string::npos) {
                // An empty source shows as two blanks in a row: the search then stops at type_end
                // + 1, the source becomes empty and the options still land in their own field.
                const std::size_t source_end = rest.find(' ', type_end + 1);
                mount.source = unescape_mount_field(
                    rest.substr(type_end + 1, source_end == std::string::npos ? std::string::npos
                                                                               : source_end - type_end - 1));
                if (source_end != std::string::npos) mount.options = unescape_mount_field(rest.substr(source_end + 1));
            }
        }
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::optional<std::string> mount_option(const std::string& options, const std::string& name) {
    std::size_t at = 0;
    // With at equal to the size, one last empty option is looked at, which matches no name; the
    // next step moves past the end.
    while (at <= options.size()) {
        std::size_t end = options.find(',', at);
        // A comma inside a value (a layer's path) is written with a backslash before it.
        while (end != std::string::npos && end > 0 && options[end - 1] == '\\') end = options.find(',', end + 1);
        if (end == std::string::npos) end = options.size();
        const std::string option = options.substr(at, end - at);
        // The "=" must follow the name directly, so "upper" does not match "upperdir=/a", and a
        // bare flag such as "rw" is never found. The size test comes first to keep the index in
        // range.
        if (option.size() > name.size() && option.compare(0, name.size(), name) == 0 && option[name.size()] == '=') {
            std::string value;
            for (std::size_t i = name.size() + 1; i < option.size(); ++i) {
                // Drops the escaping backslash and keeps what follows: "a\,b" becomes "a,b".
                if (option[i] == '\\' && i + 1 < option.size()) ++i;
                value += option[i];
            }
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::vector<Mount> read_mounts() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    // If the file did not open, the first getline fails and the list stays empty, so no separate
    // check is needed.
    return parse_mountinfo(mountinfo);
}

}  // namespace quelm::os::posix
