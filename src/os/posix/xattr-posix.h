#pragma once
// The extended attributes of an open file (Linux backend only).
#include <cstddef>
#include <string>
#include <vector>

#include "os/result.h"

namespace quelm::os::posix {

// The attributes of `fd` whose values are the user's data and which this
// process may rewrite: user.*, and trusted.* where it holds CAP_SYS_ADMIN
// (the kernel lists those to it alone). security.* (labels, capabilities,
// integrity hashes) and system.* (ACLs) are set and checked by the system:
// a value of random bytes is refused or, worse, taken for a label or an ACL
// for a moment; they go with the file.
Result<std::vector<std::string>> writable_attributes(int fd);
// Whether the item at `path` (a final link not followed) has such attributes.
bool holds_writable_attributes(const std::string& path);
Result<std::size_t> attribute_size(int fd, const std::string& name);
Result<void> replace_attribute(int fd, const std::string& name, const void* value, std::size_t size);
Result<void> remove_attribute(int fd, const std::string& name);

}  // namespace quelm::os::posix
