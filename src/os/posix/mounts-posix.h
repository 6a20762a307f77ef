#pragma once
// The system's mount table, as /proc/self/mountinfo gives it (Linux backend only).
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace quelm::os::posix {

struct Mount {
    std::string point;  // unescaped
    unsigned major = 0, minor = 0;
    bool device_known = false;  // major:minor could be read
    std::string type;           // after the separator: "ext4", "overlay"; empty where the line has none
    std::string options;        // the file system's own options ("rw,data=journal", "lowerdir=...,upperdir=...")
    std::string source;         // what was mounted: "/dev/sda1", an image file, "fusefat"; unescaped
};

// The value of `name=` in a comma-separated option list; nullopt where absent.
std::optional<std::string> mount_option(const std::string& options, const std::string& name);

// The mounts in `mountinfo`'s lines ("ID parent major:minor root point ... - type source options"),
// in the order mounted; a line with fewer fields is skipped.
std::vector<Mount> parse_mountinfo(std::istream& mountinfo);

// This process's mounts; none when /proc/self/mountinfo cannot be read.
std::vector<Mount> read_mounts();

}  // namespace quelm::os::posix
