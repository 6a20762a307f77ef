#pragma once
// The plan of a free-space run: the volume a folder lies on, where the fill
// files go, what the fill reaches there and what it does not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "os/free_space.h"
#include "os/fs.h"
#include "os/journal.h"

namespace quelm {

// Why a folder's volume is not filled.
struct VolumeRefusal {
    enum class Kind : std::uint8_t {
        NotFound,    // nothing is there
        NotFolder,   // it is no folder (nor a drive)
        ReadOnly,    // the volume is mounted read-only
        Network,     // another machine serves the volume
        NoFile,      // the volume takes no file from this user, neither here nor in the temporary folder: `error`
        Unreadable,  // the folder or its volume could not be asked: `error`
    };
    Kind kind = Kind::NotFound;
    std::optional<os::OsError> error;
};

// What the fill does not reach on a volume, each with what it is.
struct NotReached {
    enum class Kind : std::uint8_t {
        Reserved,           // `bytes` kept for the system (ext4's root reserve)
        Quota,              // `bytes` kept back by a disk quota
        FileSystemReserve,  // `bytes` the file system keeps for its own records
        FileTails,          // the unused ends of existing files' last blocks
        FolderNames,        // deleted names inside folders that still exist, and the file table's old records
        Snapshots,          // copies kept by a copy-on-write file system and its snapshots
        SpareCells,         // an SSD's spare cells
        JournalAsUser,      // the journal's copies of deleted names: root could clear them
        JournalKept,        // the journal's copies: this system cannot clear them
    };
    Kind kind;
    std::uint64_t bytes = 0;
};

struct VolumePlan {
    os::PathString path;                   // as given
    std::optional<VolumeRefusal> refusal;  // set: nothing is filled
    os::PathString folder;                 // the canonical folder the fill files go into
    bool in_temp_folder = false;           // PATH takes no file from this user; its volume's temp folder does
    os::VolumeSpace space;
    os::Medium medium;
    os::JournalAccess journal = os::JournalAccess::NotApplicable;
    bool fill_records = false;  // NTFS: the free records of the file table are filled too
    std::vector<NotReached> not_reached;
};

// Plans the volume under the folder `path` (relative paths against the
// current folder; on Windows a bare drive "D:" is its root). Changes nothing
// that lasts: whether a fill file can be made is tried with one that is
// released at once.
VolumePlan plan_free_space(os::PlanningFs& fs, os::FillDisk& fill, os::JournalDisk& journals,
                           const os::PathString& path);

// The refusal's reason, the line of what is not reached, in the current language.
std::string describe(const VolumeRefusal& refusal);
std::string describe(const NotReached& item, const VolumePlan& plan);

// A fresh name for the folder of named fill files.
os::PathString fill_folder_name(std::uint64_t random);

}  // namespace quelm
