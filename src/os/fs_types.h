#pragma once
// What the file-system interfaces speak of: an item's identity, the folder
// the steps on an entry act in, media, removal rights and listing callbacks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/path.h"
#include "os/result.h"

namespace quelm {

// What an item is; a link is never followed.
enum class EntryKind : std::uint8_t { File = 0, Folder = 1, Link = 2 };

// Snapshot of one item itself (never of a link's target).
struct FileIdentity {
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;  // File only
    std::uint32_t link_count = 0;
    std::uint64_t volume_serial = 0;  // Windows: dwVolumeSerialNumber; POSIX: st_dev
    std::uint64_t file_index = 0;     // Windows: nFileIndexHigh:Low; POSIX: st_ino
    // POSIX: the birth time in nanoseconds, and a digest of the file system's
    // handle for the item (name_to_handle_at), which carries the inode
    // generation; 0 where the file system has none. Inode numbers are reused
    // at once, and a file made again within the same clock tick has the same
    // birth time, so together they tell a recreated item from the confirmed
    // one. Windows: 0 (NTFS file indexes already carry a sequence number).
    std::uint64_t birth_time = 0;
    std::uint64_t handle_digest = 0;
    bool mount_root = false;  // POSIX: statx says the item is a mount root (bind mounts too)
    bool mount_root_known = false;  // POSIX: statx could tell mount roots (Linux 5.8 and later)
    // POSIX: the owner's user id, and whether the item is immutable or
    // append-only (no one may remove its name). Windows: 0 and false.
    std::uint32_t owner = 0;
    bool locked = false;

    // Kind, volume, index, birth time and handle name the item; size and link count do not.
    bool same_item(const FileIdentity& o) const {
        return kind == o.kind && volume_serial == o.volume_serial && file_index == o.file_index &&
               birth_time == o.birth_time && handle_digest == o.handle_digest;
    }
};

namespace os {

// What the system reports for a file opened for overwriting.
struct OpenFileInfo {
    std::uint64_t volume_serial = 0;
    std::uint64_t file_index = 0;
    std::uint64_t birth_time = 0;  // as in FileIdentity
    std::uint64_t handle_digest = 0;
    std::uint32_t links = 0;
    std::uint64_t size = 0;
    bool plain_file = false;  // neither a folder nor a link / reparse point
};

using FileHandle = std::intptr_t;
inline constexpr FileHandle NO_FILE = -1;

// Whether a file stays open from its overwrite until its name is removed.
// POSIX: its write lease then keeps every other opener waiting until the name
// is gone. Windows: the exclusive handle would refuse the removal's own.
inline constexpr bool HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED =
#ifdef _WIN32
    false;
#else
    true;
#endif

// A stretch of a file that holds data: [start, end).
struct DataRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// What overwriting a whole file would take from its volume.
struct OverwriteRoom {
    bool ranges_known = false;    // the system tells data from holes (next_data skips the holes)
    std::uint64_t allocated = 0;  // bytes the file holds on its volume
    std::uint64_t free = 0;       // bytes this user may still take on that volume
};

// The folder in which the destructive steps on one entry happen, opened once.
// POSIX: a descriptor of the folder, reached without following any link on
// the way, so that every later step by name lands in this very folder even if
// its path has been swapped for a link since. Windows: the folder's path;
// each step opens the item itself, checks it on that handle and acts through it.
struct Folder {
    FileHandle handle = NO_FILE;
    PathString path;
};

// Failure of a folder listing: while starting it, or while reading on.
struct ListError {
    enum class Stage { Open, Next } stage;
    OsError error;
};

// Whether a listing that failed to start stands for an empty folder (Windows:
// ERROR_FILE_NOT_FOUND, the folder is there and no name matched). Every
// other failure, a folder that has gone included, is one. Each backend says.
bool lists_as_empty(const ListError& e);

// Whether an overwrite in place reaches a file's old bytes on a volume, and
// if not, why: the file system writes elsewhere (copy-on-write, a log,
// compression, an overlay over another layer) or the drive remaps writes (an
// SSD), or its journal takes in file contents too; or it could not be told
// (Unknown), which is never taken for "in place". Encrypted volumes count as
// reached: only the key could read them.
enum class MediumKind : std::uint8_t {
    InPlace = 0,
    CopyOnWrite,
    LogStructured,
    Overlay,
    Compressed,
    SolidState,
    Journalled,
    Unknown,
    AttributesKept,  // only for files with extended attributes: their old values stay
    InlineData,      // only for small files kept inside their inode: the journal holds their content
    NamesKept        // deleted names stay readable in the folders' freed entries (FAT, exFAT, NTFS index blocks)
};

struct Medium {
    MediumKind kind = MediumKind::InPlace;  // also where nothing could be learned
    std::string file_system;                // its name, where the kind names one ("btrfs")
    PathString volume;                      // where the user finds the volume: its mount point or root
    // A rewritten extended attribute goes to new blocks and the old ones are
    // freed as they are (xfs): files with attributes keep old values there.
    bool keeps_attribute_values = false;
    // Single files may keep data apart from where their overwrite writes
    // (ext4 inline data and attribute inodes, ntfs-3g compression): each file
    // is asked (PlanningFs::storage). Also where the volume's features are unknown.
    bool asks_per_file = false;
    // The journal is cleared by a run of this process (ext4 with the capability).
    bool journal_clearable = false;
    // The journal takes in file contents too (ext4 data=journal).
    bool contents_journalled = false;
    // The journal keeps copies of attribute values, and this process cannot clear it.
    bool attributes_journalled = false;
    // A removed name stays readable in its folder's freed entries: the file
    // system that keeps them ("FAT", "NTFS"); empty where names go.
    std::string names_kept = {};
};

// Where one file keeps data that an overwrite of its content and attribute
// values does not reach in place.
struct FileStorage {
    bool inline_data = false;      // ext4: the content lives in the inode, journalled as metadata
    bool attribute_inode = false;  // ext4: an attribute value lives in an inode of its own, rewritten elsewhere
    bool compressed = false;       // stored compressed (ntfs-3g): a rewrite goes to new clusters
    bool attributes = false;       // has extended attribute values of the user (PlanningFs::holds_attributes)
};

// What Windows tells about the volume under an item; each fact may be
// missing where the system (or Wine) does not answer.
struct VolumeFacts {
    std::string file_system;            // GetVolumeInformationByHandleW ("NTFS", "ReFS"); empty: unknown
    bool compressed = false;            // FILE_ATTRIBUTE_COMPRESSED on the item
    std::optional<bool> seek_penalty;   // any disk under the volume: StorageDeviceSeekPenaltyProperty
    std::optional<bool> trim;           // any disk under the volume: StorageDeviceTrimProperty
    PathString volume;                  // the volume's root as the user knows it
};

// The medium those facts make: ReFS writes elsewhere; a compressed item is
// rewritten in new clusters; a disk without a seek penalty (or, where that is
// not told, with TRIM) is an SSD. Anything unknown gives no note.
Medium medium_from_facts(const VolumeFacts& facts);

// What a folder lets this user do to the names in it. POSIX: removing a
// name needs write and search permission on the folder, a folder that is
// neither immutable nor append-only, and in a sticky folder to own the name
// or the folder (or CAP_FOWNER). Windows: nothing is refused here.
struct RemovalRights {
    std::optional<OsError> refused;  // write or search permission denied, or the folder could not be asked
    bool locked = false;             // the folder is immutable or append-only
    bool sticky = false;             // only owners remove names here
    bool owns_folder = false;        // this user owns the folder
    bool overrides_sticky = false;   // this user may remove the names of others all the same
    std::uint32_t user = 0;          // this user's id

    // Whether a name of `item` can go from the folder.
    bool sticky_keeps(const FileIdentity& item) const {
        return sticky && !owns_folder && !overrides_sticky && item.owner != user;
    }
};

// Called per listed name (never "." or ".."); return false to stop the listing.
using ListCallback = std::function<bool(const PathString& name)>;
// Called per listed item (never "." or "..") with what probe(join(folder,
// name)) gives for it: the item itself, a link never followed. Return false
// to stop the listing.
using EntryCallback = std::function<bool(const PathString& name, Result<FileIdentity> identity)>;

}  // namespace os
}  // namespace quelm
