#pragma once
// A file system's journal, which keeps copies of the blocks the run changed
// (a folder's blocks with the names it held, and on a data-journalling mount
// file content) after the run is done with them. Where the system lets us, a
// checkpoint writes every journalled block to its home location and zeroes
// the journal afterwards. Linux: ext4's EXT4_IOC_CHECKPOINT (5.13 and later,
// CAP_SYS_ADMIN). Windows: nothing to reach, every volume is NotApplicable.

#include <cstdint>

#include "os/fs.h"

namespace quelm::os {

// What this process can do about the journal of a volume.
enum class JournalAccess : std::uint8_t {
    NotApplicable = 0,  // no journal the program knows how to clear (not ext4, no journal, Windows)
    Clearable,          // checkpoint and zeroing are allowed and supported
    NeedsRoot,          // ext4 with a journal, but the process lacks the capability (EPERM)
    Unsupported,        // ext4 with a journal, but the kernel has no such call (ENOTTY, EINVAL, EOPNOTSUPP)
    // No journal to clear, and removed names may stay in the file system's
    // own metadata (xfs, btrfs, ext4 without a journal).
    NamesInMetadata,
};

// One volume's journal as a run holds it: asked once, kept until the run ends.
struct JournalVolume {
    JournalAccess access = JournalAccess::NotApplicable;
    PathString volume;       // where the user finds the volume: its mount point
    FileHandle handle = NO_FILE;  // an open folder on the volume while Clearable; else none
};

class JournalDisk {
public:
    virtual ~JournalDisk() = default;

    // The journal of the volume that holds the existing folder `folder`,
    // whose identity names the volume `volume_serial` (a folder that has
    // meanwhile moved to another volume gives NotApplicable). Asks the system
    // once whether a checkpoint would be allowed, without making one.
    virtual JournalVolume open_journal(const PathString& folder, std::uint64_t volume_serial) = 0;
    // Writes every journalled block home; with `zero_out`, then overwrites the
    // journal with zeros. Only for a Clearable volume; fails with the system's error.
    virtual Result<void> checkpoint(const JournalVolume& volume, bool zero_out) = 0;
    // Lets go of what open_journal holds. Cannot fail.
    virtual void close_journal(JournalVolume& volume) = 0;

    // Whether a run by this process could clear the journal of the volume
    // that holds `folder` (an existing folder), and if not, why: for notes
    // made before a run, which change nothing.
    JournalAccess access(const PathString& folder, std::uint64_t volume_serial) {
        JournalVolume volume = open_journal(folder, volume_serial);
        const JournalAccess access = volume.access;
        close_journal(volume);
        return access;
    }
};

}  // namespace quelm::os
