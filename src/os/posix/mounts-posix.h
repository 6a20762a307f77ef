#pragma once
// The system's mount table, as /proc/self/mountinfo gives it (Linux backend only).
#include <istream>
#include <string>
#include <vector>

namespace quelm::os::posix {

struct Mount {
    std::string point;  // unescaped
    unsigned major = 0, minor = 0;
    bool device_known = false;  // major:minor could be read
};

// The mounts in `mountinfo`'s lines ("ID parent major:minor root point ..."),
// in the order mounted; a line with fewer fields is skipped.
std::vector<Mount> parse_mountinfo(std::istream& mountinfo);

// This process's mounts; none when /proc/self/mountinfo cannot be read.
std::vector<Mount> read_mounts();

}  // namespace quelm::os::posix
