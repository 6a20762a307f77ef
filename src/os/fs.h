#pragma once
// The file-system operations that planning, wiping, pooling and the random
// source need, at the level of whole tasks: one interface per user. Each user
// is handed its interface (planning its PlanningFs, a wipe its Disk, pooling
// its SpoolFs, the random source its EntropySource), which tests fake to fail
// a chosen call on a chosen path; nothing is swapped behind a caller's back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// What planning reads: names, identities and listings; it never changes anything.
class PlanningFs {
public:
    virtual ~PlanningFs() = default;

    // The process's current folder. Fails with the system's error when it
    // cannot be read (e.g. removed, or a component not accessible).
    virtual Result<PathString> current_dir() = 0;
    // The canonical path of an existing folder, links along the way followed
    // (GetFinalPathNameByHandleW flags 0 / realpath). Fails with
    // ErrorKind::NotFound when nothing is there; on POSIX with ENOTDIR when
    // it is no folder.
    virtual Result<PathString> canonical_folder(const PathString& path) = 0;
    // The path under which the system holds the item itself, a final link not
    // followed (Windows: GetFinalPathNameByHandleW). Under Wine a Linux link
    // to a folder shows as that folder, and only this path tells it. POSIX:
    // the path as given, since the walk tells links and mounts apart by
    // their identity there. Fails with the system's error.
    virtual Result<PathString> final_path(const PathString& path) = 0;
    // Snapshot of the item itself; opens folders and links as themselves.
    // Fails with ErrorKind::NotFound when it is gone, ErrorKind::PermissionDenied when
    // its attributes may not be read.
    virtual Result<FileIdentity> probe(const PathString& path) = 0;
    // Lists `dir` in the system's order, each name with its item's identity
    // (a failed probe of one item does not end the listing). nullopt: listed
    // to the end (or stopped); else the stage at which it failed and why.
    virtual std::optional<ListError> list_folder(const PathString& dir, const EntryCallback& on_entry) = 0;
    // The folder the walk lists next, nullopt once it lists no more: a hint,
    // so that its names can be read ahead while the folder before it is
    // still being listed. Either way a listing lists that folder as it is
    // found from the moment it is opened.
    virtual void will_list(const std::optional<PathString>& dir) = 0;
    // The name under which the folder holding `path` stores its last
    // component: the long name for an 8.3 alias, the stored case where the
    // file system ignores case (NTFS, vfat, ext4 casefold), without a
    // trailing dot or blank that Windows drops. Never follows a link.
    // Fails with ErrorKind::NotFound when no stored name answers to it, e.g. a stream suffix.
    virtual Result<PathString> stored_name(const PathString& path) = 0;
    // The medium under the item at `path` (never following a final link),
    // asked through a handle of the item or its folder. A question that
    // cannot be answered gives MediumKind::Unknown, never InPlace.
    virtual Medium medium(const PathString& path) = 0;
    // Whether the file at `path` has its data in a read-only lower layer of
    // an overlay, where opening it for writing would copy it up instead of
    // reaching the old bytes. Also true where the layer cannot be told.
    virtual bool in_read_only_layer(const PathString& path) = 0;
    // Whether the file at `path` has extended attributes that hold data of
    // the user (those OverwriteDisk::attributes lists).
    virtual bool holds_attributes(const PathString& path) = 0;
    // How the file at `path` on a volume whose Medium::asks_per_file is set
    // stores its data. What cannot be asked is taken as stored apart.
    virtual FileStorage storage(const PathString& path) = 0;
    // What the folder `folder` lets this user do to the names in it.
    virtual RemovalRights removal_rights(const PathString& folder) = 0;
    // Where, for the file at `path`, the overwrite could not tell whether
    // another program has it open: the volume (its mount point) when no
    // lease can be had there and not every process can be looked at; nullopt
    // where it can tell (Windows: always, the exclusive open does).
    virtual std::optional<PathString> openers_unseen(const PathString& path, const FileIdentity& identity) = 0;
};

// The destructive steps come in two halves, each reaching the item through
// its Folder: overwriting a file's content, and reaching and removing names.

// Overwriting a file (or a named stream of one) in place.
class OverwriteDisk {
public:
    virtual ~OverwriteDisk() = default;

    // The named data streams of the file `name` (Windows), each as the suffix
    // that names it after the file's name (":Zone.Identifier:$DATA"). Empty
    // where the file system keeps none, and on POSIX; fails with the system's
    // error when the streams cannot be listed.
    virtual Result<std::vector<PathString>> named_streams(const Folder& folder, const PathString& name) = 0;
    // Opens an existing file (or a named stream of one) for writing,
    // exclusively, without following a final link. POSIX: another process
    // that has the file open fails it with ErrorKind::InUse; an item that is
    // no regular file comes back as a handle that cannot write (query() tells).
    virtual Result<FileHandle> open_exclusive(const Folder& folder, const PathString& name) = 0;
    // Makes the item writable if it is read-only (Windows attribute / POSIX:
    // owned by us without the owner's write bit), acting on the item once it
    // is checked to be `expected` (else fails with ErrorKind::Changed).
    // Returns whether it was read-only.
    virtual Result<bool> clear_readonly(const Folder& folder, const PathString& name, const FileIdentity& expected) = 0;
    // What the system reports for the open file; fails with the system's error.
    virtual Result<OpenFileInfo> query(FileHandle file) = 0;
    // Moves the write position to `offset`; fails with the system's error.
    virtual Result<void> seek(FileHandle file, std::uint64_t offset) = 0;
    // The first stretch of data that ends after `from`, below `size`; nullopt
    // when only holes follow. A file system that keeps no holes reports the
    // whole rest as data.
    virtual Result<std::optional<DataRange>> next_data(FileHandle file, std::uint64_t from, std::uint64_t size) = 0;
    // The open file's allocation and its volume's free space (`folder` holds
    // it); nullopt where the system does not tell.
    virtual std::optional<OverwriteRoom> room(const Folder& folder, FileHandle file) = 0;
    // Writes some of the bytes; the number written may be short. An interrupted
    // call comes back with ErrorKind::Interrupted.
    virtual Result<std::size_t> write(FileHandle file, const void* data, std::size_t size) = 0;
    // Hints for a long overwrite; they cannot fail and change no content.
    // Starts writing the range to the disk now rather than all at the flush.
    virtual void start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
    // Lets the cache drop the range once it has been written out.
    virtual void drop_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
    // Waits until everything written has reached the disk; fails with the
    // system's error, a write error that surfaced late included.
    virtual Result<void> flush(FileHandle file) = 0;
    // Whether another program has opened the file since open_exclusive took
    // it (POSIX: the kernel started to break our write lease, and lets the
    // opener in after /proc/sys/fs/lease-break-time whatever we do). Learned
    // from a signal, so asking costs no system call. Windows: never, share
    // mode 0 cannot be broken.
    virtual bool lease_broken(FileHandle /*file*/) { return false; }
    // How long the system holds such an opener back before letting it in
    // regardless, in milliseconds (POSIX: /proc/sys/fs/lease-break-time); 0
    // where it does not tell, and on Windows.
    virtual std::uint64_t lease_break_ms() { return 0; }
    // Cuts the file to no bytes; fails with the system's error.
    virtual Result<void> truncate_to_zero(FileHandle file) = 0;
    // The extended attributes of the open file that this user may overwrite
    // and remove (POSIX: user.*, and trusted.* with CAP_SYS_ADMIN; never the
    // security.* and system.* ones, whose values the system itself sets and
    // checks). Empty where the file has none, and on Windows (named streams
    // carry such data there); fails with the system's error.
    virtual Result<std::vector<std::string>> attributes(FileHandle /*file*/) { return std::vector<std::string>{}; }
    // The size of an attribute's value; fails with ErrorKind::NotFound when it has gone.
    virtual Result<std::size_t> attribute_size(FileHandle /*file*/, const std::string& /*name*/) {
        return OsError::found(ErrorKind::NotFound);
    }
    // Replaces an existing attribute's value (never creates one).
    virtual Result<void> replace_attribute(FileHandle /*file*/, const std::string& /*name*/, const void* /*value*/,
                                           std::size_t /*size*/) {
        return OsError::found(ErrorKind::NotFound);
    }
    // Writes what the file system keeps of the volume's own records in its
    // journal and cache to their places on the disk (POSIX: syncfs), so that
    // an attribute value rewritten there reaches the old bytes before its
    // blocks are freed. Fails with the system's error.
    virtual Result<void> write_records_in_place(FileHandle /*file*/) { return {}; }
    // Removes an attribute; fails with ErrorKind::NotFound when it has gone.
    virtual Result<void> remove_attribute(FileHandle /*file*/, const std::string& /*name*/) {
        return OsError::found(ErrorKind::NotFound);
    }
    // Closes a handle from open_exclusive; NO_FILE is ignored. Cannot fail.
    virtual void close(FileHandle file) = 0;
};

// Reaching an entry's folder and the names in it, renaming and removing them.
class NameDisk {
public:
    virtual ~NameDisk() = default;

    // Opens the folder `path` for the steps on the items in it. Fails with
    // ErrorKind::Changed when a component on the way is a link or no folder.
    virtual Result<Folder> open_folder(const PathString& path) = 0;
    // Releases what open_folder holds; the folder is empty afterwards. Cannot fail.
    virtual void close_folder(Folder& folder) = 0;
    // Snapshot of the item `name` in `folder` itself, as PlanningFs::probe
    // takes it; fails as that does.
    virtual Result<FileIdentity> probe_at(const Folder& folder, const PathString& name) = 0;
    // Whether the folder `name` in `folder` holds anything; an error while
    // reading on counts as holding something. Fails when the listing cannot
    // start (POSIX: ErrorKind::Changed when `name` is a link or no folder).
    virtual Result<bool> holds_anything(const Folder& folder, const PathString& name) = 0;
    // The steps below act on `expected`: Windows checks the item on the handle
    // it acts through (ErrorKind::Changed if it is another); POSIX acts on the
    // name in the folder handle, which the caller has just checked (a rename
    // that reached another item puts it back and fails with ErrorKind::Changed).
    // Renames `from` to `to` in the same folder without ever replacing an
    // existing name; nothing is copied. Fails with ErrorKind::AlreadyExists
    // when `to` is taken.
    virtual Result<void> rename_no_replace(const Folder& folder, const PathString& from, const PathString& to,
                                           const FileIdentity& expected) = 0;
    // Removes an empty folder; one that is not empty fails with ErrorKind::DirNotEmpty.
    virtual Result<void> remove_folder(const Folder& folder, const PathString& name, const FileIdentity& expected) = 0;
    // Removes a name that is not a folder: a file name, a link or junction
    // (never its target), with the read-only fallback on Windows. Fails with
    // ErrorKind::NotFound when the name is gone.
    virtual Result<void> remove_name(const Folder& folder, const PathString& name, const FileIdentity& expected) = 0;
};

class JournalDisk;  // os/journal.h

// Both halves, as a wipe is handed them: the real file system for each, or a
// test's fake for the half it fails; and the journals the run checkpoints
// (none: the run leaves every journal alone).
struct Disk {
    OverwriteDisk& overwrite;
    NameDisk& names;
    JournalDisk* journal = nullptr;
};

// The small files through which several invocations pool their paths.
class SpoolFs {
public:
    virtual ~SpoolFs() = default;

    // The user's own temporary folder. Fails with the system's error when the
    // system has none to give.
    virtual Result<PathString> temp_folder() = 0;
    // Creates the folder (and missing parents) for this user alone. Fails
    // with ErrorKind::UnsafeFolder when an existing one is not safe to
    // use (POSIX: a link, another owner, writable by others), with
    // ErrorKind::AlreadyExists when a file (Windows) holds the name.
    virtual Result<void> make_private_folder(const PathString& path) = 0;
    // Lists the names in `dir` in the system's order, as PlanningFs::list_folder does.
    virtual std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) = 0;
    // Creates or empties the file and writes all of `bytes`. POSIX: never
    // through a link, readable by this user alone.
    virtual Result<void> write_whole_file(const PathString& path, std::string_view bytes) = 0;
    // Creates a new empty file; fails with ErrorKind::AlreadyExists if the name exists.
    virtual Result<void> create_exclusive(const PathString& path) = 0;
    // Last-write time in 100 ns units since 1601-01-01 (FILETIME scale on
    // both platforms). Fails with ErrorKind::NotFound when nothing is there.
    virtual Result<std::int64_t> modified_time(const PathString& path) = 0;
    // The whole content. Fails with ErrorKind::NotFound when nothing is there.
    virtual Result<std::string> read_whole_file(const PathString& path) = 0;
    // Removes the file's name. Fails with ErrorKind::NotFound when it is gone.
    virtual Result<void> delete_file(const PathString& path) = 0;
};

// The operating system's random source.
class EntropySource {
public:
    virtual ~EntropySource() = default;

    // Fills `out`. Fails with ErrorKind::Unexpected when the system refuses:
    // it has no reason to give that would help (the code, if any, is kept).
    virtual Result<void> random_bytes(void* out, std::size_t size) = 0;
};

// This platform's file system: every interface above in one object. Only the
// backends and their contract tests see it whole.
class FileSystem : public PlanningFs, public OverwriteDisk, public NameDisk, public SpoolFs, public EntropySource {
public:
    // Planning's listing with identities, pooling's with names alone.
    using PlanningFs::list_folder;
    using SpoolFs::list_folder;
};

// The real file system of this platform.
FileSystem& real_fs();
// This platform's journals (os/journal.h).
JournalDisk& real_journal();

// The real destructive steps, both halves, and the journals of the volumes.
inline Disk real_disk() { return {real_fs(), real_fs(), &real_journal()}; }

// Forwards every planning read to another PlanningFs; tests derive from it and
// override only the calls they change, so a new read cannot be missed.
class ForwardingPlanningFs : public PlanningFs {
public:
    explicit ForwardingPlanningFs(PlanningFs& inner) : inner_(inner) {}

    Result<PathString> current_dir() override { return inner_.current_dir(); }
    Result<PathString> canonical_folder(const PathString& p) override { return inner_.canonical_folder(p); }
    Result<PathString> final_path(const PathString& p) override { return inner_.final_path(p); }
    Result<FileIdentity> probe(const PathString& p) override { return inner_.probe(p); }
    std::optional<ListError> list_folder(const PathString& d, const EntryCallback& f) override {
        return inner_.list_folder(d, f);
    }
    void will_list(const std::optional<PathString>& d) override { inner_.will_list(d); }
    Result<PathString> stored_name(const PathString& p) override { return inner_.stored_name(p); }
    Medium medium(const PathString& p) override { return inner_.medium(p); }
    bool in_read_only_layer(const PathString& p) override { return inner_.in_read_only_layer(p); }
    bool holds_attributes(const PathString& p) override { return inner_.holds_attributes(p); }
    FileStorage storage(const PathString& p) override { return inner_.storage(p); }
    RemovalRights removal_rights(const PathString& f) override { return inner_.removal_rights(f); }
    std::optional<PathString> openers_unseen(const PathString& p, const FileIdentity& i) override {
        return inner_.openers_unseen(p, i);
    }

protected:
    PlanningFs& inner_;
};

// Forward every step of their half to another one (the real disk unless
// given); tests that inject faults derive from them and override only those.
class ForwardingOverwriteDisk : public OverwriteDisk {
public:
    explicit ForwardingOverwriteDisk(OverwriteDisk& inner = real_fs()) : inner_(inner) {}

    Result<std::vector<PathString>> named_streams(const Folder& f, const PathString& n) override {
        return inner_.named_streams(f, n);
    }
    Result<FileHandle> open_exclusive(const Folder& f, const PathString& n) override {
        return inner_.open_exclusive(f, n);
    }
    Result<bool> clear_readonly(const Folder& f, const PathString& n, const FileIdentity& e) override {
        return inner_.clear_readonly(f, n, e);
    }
    Result<OpenFileInfo> query(FileHandle f) override { return inner_.query(f); }
    Result<void> seek(FileHandle f, std::uint64_t o) override { return inner_.seek(f, o); }
    Result<std::optional<DataRange>> next_data(FileHandle f, std::uint64_t from, std::uint64_t size) override {
        return inner_.next_data(f, from, size);
    }
    std::optional<OverwriteRoom> room(const Folder& f, FileHandle h) override { return inner_.room(f, h); }
    Result<std::size_t> write(FileHandle f, const void* d, std::size_t n) override { return inner_.write(f, d, n); }
    void start_writeback(FileHandle f, std::uint64_t o, std::uint64_t n) override { inner_.start_writeback(f, o, n); }
    void drop_cached(FileHandle f, std::uint64_t o, std::uint64_t n) override { inner_.drop_cached(f, o, n); }
    Result<void> flush(FileHandle f) override { return inner_.flush(f); }
    bool lease_broken(FileHandle f) override { return inner_.lease_broken(f); }
    std::uint64_t lease_break_ms() override { return inner_.lease_break_ms(); }
    Result<void> truncate_to_zero(FileHandle f) override { return inner_.truncate_to_zero(f); }
    Result<std::vector<std::string>> attributes(FileHandle f) override { return inner_.attributes(f); }
    Result<std::size_t> attribute_size(FileHandle f, const std::string& n) override {
        return inner_.attribute_size(f, n);
    }
    Result<void> replace_attribute(FileHandle f, const std::string& n, const void* v, std::size_t size) override {
        return inner_.replace_attribute(f, n, v, size);
    }
    Result<void> write_records_in_place(FileHandle f) override { return inner_.write_records_in_place(f); }
    Result<void> remove_attribute(FileHandle f, const std::string& n) override { return inner_.remove_attribute(f, n); }
    void close(FileHandle f) override { inner_.close(f); }

protected:
    OverwriteDisk& inner_;
};

class ForwardingNameDisk : public NameDisk {
public:
    explicit ForwardingNameDisk(NameDisk& inner = real_fs()) : inner_(inner) {}

    Result<Folder> open_folder(const PathString& p) override { return inner_.open_folder(p); }
    void close_folder(Folder& f) override { inner_.close_folder(f); }
    Result<FileIdentity> probe_at(const Folder& f, const PathString& n) override { return inner_.probe_at(f, n); }
    Result<bool> holds_anything(const Folder& f, const PathString& n) override { return inner_.holds_anything(f, n); }
    Result<void> rename_no_replace(const Folder& f, const PathString& a, const PathString& b,
                                   const FileIdentity& e) override {
        return inner_.rename_no_replace(f, a, b, e);
    }
    Result<void> remove_folder(const Folder& f, const PathString& n, const FileIdentity& e) override {
        return inner_.remove_folder(f, n, e);
    }
    Result<void> remove_name(const Folder& f, const PathString& n, const FileIdentity& e) override {
        return inner_.remove_name(f, n, e);
    }

protected:
    NameDisk& inner_;
};

// Forwards every spool operation to another SpoolFs; tests derive from it
// and override only the calls they fail.
class ForwardingSpoolFs : public SpoolFs {
public:
    explicit ForwardingSpoolFs(SpoolFs& inner) : inner_(inner) {}

    Result<PathString> temp_folder() override { return inner_.temp_folder(); }
    Result<void> make_private_folder(const PathString& p) override { return inner_.make_private_folder(p); }
    std::optional<ListError> list_folder(const PathString& d, const ListCallback& f) override {
        return inner_.list_folder(d, f);
    }
    Result<void> write_whole_file(const PathString& p, std::string_view b) override {
        return inner_.write_whole_file(p, b);
    }
    Result<void> create_exclusive(const PathString& p) override { return inner_.create_exclusive(p); }
    Result<std::int64_t> modified_time(const PathString& p) override { return inner_.modified_time(p); }
    Result<std::string> read_whole_file(const PathString& p) override { return inner_.read_whole_file(p); }
    Result<void> delete_file(const PathString& p) override { return inner_.delete_file(p); }

protected:
    SpoolFs& inner_;
};

}  // namespace os
}  // namespace quelm
