#pragma once
// Filling a volume's free space: what the volume tells about its space, and
// fill files that never outlive the process that writes them. POSIX: files
// without a name from the first byte (O_TMPFILE); where the file system
// lacks those, files made in a fresh folder of random name and unlinked at
// once. Windows: files opened with delete-on-close in such a folder. No
// existing file is ever opened for writing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/fs.h"
#include "os/path.h"
#include "os/result.h"

namespace quelm::os {

// What the volume holding a folder says about itself.
struct VolumeSpace {
    PathString volume;                      // where the user finds it: its mount point or drive root
    std::string file_system;                // "ext4", "xfs", "NTFS"; empty where not told
    std::uint64_t volume_serial = 0;        // as FileIdentity names volumes
    std::uint64_t block_size = 4096;        // the smallest piece the file system hands out
    std::uint64_t total = 0;                // the volume's size in bytes
    std::uint64_t available = 0;            // free bytes this user may take
    std::uint64_t reserved = 0;             // free bytes kept back from this user for the system (ext4's root reserve)
    std::uint64_t kept_by_quota = 0;        // free bytes this user's disk quota keeps back
    std::uint64_t kept_by_file_system = 0;  // free bytes no file may take (ext4's reserved clusters, xfs's pool)
    bool keeps_untold = false;  // the file system keeps such bytes but does not tell this user how many (xfs)
    bool read_only = false;
    bool network = false;  // served by another machine: its free space is not ours to fill
    bool is_root = false;  // this process may take what is reserved for the system
};

// Where a run puts its fill files.
struct FillPlace {
    FileHandle folder = NO_FILE;      // POSIX: the folder the files go into; Windows: unused
    PathString path;                  // that folder
    bool nameless = true;             // the files never have a name
    PathString fresh_folder;          // the folder of random name made for named files; empty when nameless
    std::uint64_t block_size = 4096;  // the volume's, for the smallest pieces the fill tries
    // NTFS: the free records of the master file table get a small file each
    // once the volume is full, whose filler stays inside the record.
    bool fill_records = false;
};

// How a write into a fill file ended.
struct FillWrite {
    enum class Stop : std::uint8_t {
        None,          // every byte asked for was taken
        Full,          // the volume refused more (after `written` bytes)
        Quota,         // this user's disk quota refused more
        FileTooLarge,  // this file can grow no more; another one can
    };
    std::size_t written = 0;
    Stop stop = Stop::None;
};

class FillDisk {
public:
    virtual ~FillDisk() = default;

    // What the volume holding the existing folder `folder` says. Fails with
    // the system's error; ErrorKind::NotFound when nothing is there.
    virtual Result<VolumeSpace> volume_space(const PathString& folder) = 0;
    // The user's own temporary folder. Fails with the system's error when there is none.
    virtual Result<PathString> temp_folder() = 0;
    // Readies `folder` for fill files, making the folder of random name
    // `fresh_name` in it where files cannot be made without a name. Fails
    // with the system's error when the folder takes no file (PermissionDenied
    // where this user may not create one).
    virtual Result<FillPlace> open_fill_place(const PathString& folder, const PathString& fresh_name) = 0;
    // A new fill file in `place`, empty, open for writing. Fails with the system's error.
    virtual Result<FileHandle> create_fill(const FillPlace& place, const PathString& name) = 0;
    // Appends up to `size` bytes; an interrupted call comes back with ErrorKind::Interrupted.
    virtual Result<FillWrite> write(FileHandle file, const void* data, std::size_t size) = 0;
    // Starts writing the range to the disk now; lets the cache drop an older one. Cannot fail.
    virtual void start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
    virtual void drop_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
    // Waits until everything written has reached the disk; fails with the system's error.
    virtual Result<void> flush(FileHandle file) = 0;
    // Closes the file, which frees its space at once (it has no name). Cannot fail.
    virtual void release(FileHandle file) = 0;
    // Removes the folder of random name, if one was made, and lets go of the place. Cannot fail.
    virtual void close_fill_place(FillPlace& place) = 0;
};

// This platform's fill files.
FillDisk& real_fill_disk();

// The prefix of the folders of random name that hold named fill files.
inline constexpr std::string_view FILL_FOLDER_PREFIX = ".quelm-fill-";

}  // namespace quelm::os
