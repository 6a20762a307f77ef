#pragma once
// The allocated extents of a file (Linux backend only).
#include <cstdint>
#include <optional>

#include "os/fs.h"

namespace quelm::os::posix {

// The allocated extents of the open file `fd` as FIEMAP reports them,
// written or not: an extent zeroed with fallocate's zero-range still holds
// the old bytes in its blocks, though SEEK_DATA calls it a hole. The first
// range that ends after `from`, below `size`, with the extents that follow it
// without a gap; nullopt when none. Fails with EOPNOTSUPP (or the like) where
// the file system has no FIEMAP.
Result<std::optional<DataRange>> next_extent(int fd, std::uint64_t from, std::uint64_t size);

}  // namespace quelm::os::posix
