#pragma once
// Reading back what an overwrite left: the file past the system's cache, and,
// where this process may read the volume's device, the very places on it
// that the file's data occupied before the overwrite.

#include <cstdint>
#include <vector>

#include "os/fs_types.h"
#include "os/result.h"

namespace quelm::os {

// Every read of the seam goes to buffers aligned to this, at offsets and in
// sizes that are multiples of it (what uncached reads ask).
inline constexpr std::size_t READ_BACK_ALIGNMENT = 4096;

// Where a stretch of the file lies on a device: `length` bytes from the
// file's `file_offset` at the device's `device_offset`.
struct PlacedRange {
    std::uint64_t file_offset = 0;
    std::uint64_t device_offset = 0;
    std::uint64_t length = 0;
};

// A device opened for reading at the places a file's data occupied.
struct OldPlaces {
    FileHandle device = NO_FILE;
    std::vector<PlacedRange> ranges;  // in file order, as the file system places them (its blocks may be smaller)
};

// Why the file could not be read back past the cache.
enum class NoReadBack : std::uint8_t {
    NotReadable,     // the file was opened for writing only (this user may not read it)
    CacheNotPassed,  // the file system cannot read it past its cache
};

class ReadBackDisk {
public:
    virtual ~ReadBackDisk() = default;

    // The device under the open file, opened for reading past its cache, and
    // where the file's data lies on it now (to be taken before the overwrite):
    // fails where this process may not read the device, where the file
    // system's addresses are not offsets on one device (copy-on-write and
    // network file systems, FUSE), or where a part of the data has no place
    // of its own (inline or packed data, delayed allocation). Windows: not
    // offered. The device goes back through close_device.
    virtual Result<OldPlaces> old_places(FileHandle /*file*/, std::uint64_t /*size*/) {
        return OsError::found(ErrorKind::Unexpected);
    }
    // Makes later reads of the open file go past the system's cache (POSIX:
    // O_DIRECT on the writing descriptor; Windows: reads on the exclusive
    // handle after its flush, the only handle its share mode allows).
    virtual Result<void, NoReadBack> read_past_cache(FileHandle file) = 0;
    // Reads up to `size` bytes at `offset` of the file or the device into an
    // aligned buffer; 0 at its end. Fails with the system's error.
    virtual Result<std::size_t> read_at(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t size) = 0;
    // Closes a device from old_places; NO_FILE is ignored. Cannot fail.
    virtual void close_device(FileHandle device) = 0;
};

// This platform's read-back.
ReadBackDisk& real_read_back();

}  // namespace quelm::os
