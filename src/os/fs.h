#pragma once
// The file-system operations that planning, wiping and pooling need, at the
// level of whole tasks. All of them go through one FileSystem object, which
// tests replace (FileSystemOverride) to fail a chosen call on a chosen path.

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
    std::uint64_t size = 0;           // File only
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
    bool mount_root = false;          // POSIX: statx says the item is a mount root (bind mounts too)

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
inline constexpr FileHandle kNoFile = -1;

// Whether a file stays open from its overwrite until its name is removed.
// POSIX: its write lease then keeps every other opener waiting until the name
// is gone. Windows: the exclusive handle would refuse the removal's own.
inline constexpr bool kHoldOverwrittenFileUntilRemoved =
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

// The folder in which the destructive steps on one entry happen, opened once.
// POSIX: a descriptor of the folder, reached without following any link on
// the way, so that every later step by name lands in this very folder even if
// its path has been swapped for a link since. Windows: the folder's path;
// each step opens the item itself, checks it on that handle and acts through it.
struct Folder {
    FileHandle handle = kNoFile;
    PathString path;
};

// Failure of a folder listing: while starting it, or while reading on.
struct ListError {
    enum class Stage { open, next } stage;
    OsError error;
};

// Whether a listing that failed to start stands for an empty folder: only
// Windows' ERROR_FILE_NOT_FOUND (the folder is there, no name matched).
// Every other failure, a folder that has gone included, is one.
inline bool lists_as_empty(const ListError& e) {
#ifdef _WIN32
    return e.stage == ListError::Stage::open && !e.error.own_text && e.error.code == 2;
#else
    (void)e;
    return false;
#endif
}

// Called per listed name (never "." or ".."); return false to stop the listing.
using ListCallback = std::function<bool(const PathString& name)>;

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // --- planning (reads only) ---
    virtual Result<PathString> current_dir() = 0;
    // The canonical path of an existing folder, links along the way followed
    // (GetFinalPathNameByHandleW flags 0 / realpath).
    virtual Result<PathString> canonical_folder(const PathString& path) = 0;
    // Snapshot of the item itself; opens folders and links as themselves.
    virtual Result<FileIdentity> probe(const PathString& path) = 0;
    // Lists `dir` in the system's order. nullopt: listed to the end (or stopped).
    virtual std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) = 0;
    // The name under which the folder holding `path` stores its last
    // component: the long name for an 8.3 alias, the stored case where the
    // file system ignores case (NTFS, vfat, ext4 casefold), without a
    // trailing dot or blank that Windows drops. Never follows a link.
    // Fails (not_found) when no stored name answers to it, e.g. a stream suffix.
    virtual Result<PathString> stored_name(const PathString& path) = 0;

    // --- destroying: every step reaches the item through its Folder ---
    // Opens the folder `path` for the steps on the items in it. Fails with
    // ErrorKind::changed when a component on the way is a link or no folder.
    virtual Result<Folder> open_folder(const PathString& path) = 0;
    virtual void close_folder(Folder& folder) = 0;
    // Snapshot of the item `name` in `folder` itself, as probe() takes it.
    virtual Result<FileIdentity> probe_at(const Folder& folder, const PathString& name) = 0;
    // Whether the folder `name` in `folder` holds anything; an error while
    // reading on counts as holding something. Fails when the listing cannot start.
    virtual Result<bool> holds_anything(const Folder& folder, const PathString& name) = 0;
    // The named data streams of the file `name` (Windows), each as the suffix
    // that names it after the file's name (":Zone.Identifier:$DATA"). Empty
    // where the file system keeps none, and on POSIX.
    virtual Result<std::vector<PathString>> named_streams(const Folder& folder, const PathString& name) = 0;
    // Opens an existing file (or a named stream of one) for writing,
    // exclusively, without following a final link. POSIX: another process
    // that has the file open fails it with ErrorKind::in_use.
    virtual Result<FileHandle> open_for_overwrite(const Folder& folder, const PathString& name) = 0;
    // Makes the item writable if it is read-only (Windows attribute / POSIX:
    // owned by us without the owner's write bit), acting on the item once it
    // is checked to be `expected` (else ErrorKind::changed). Returns whether it was read-only.
    virtual Result<bool> clear_readonly(const Folder& folder, const PathString& name, const FileIdentity& expected) = 0;
    virtual Result<OpenFileInfo> query(FileHandle file) = 0;
    virtual Result<void> seek(FileHandle file, std::uint64_t offset) = 0;
    // The first stretch of data that ends after `from`, below `size`; nullopt
    // when only holes follow. A file system that keeps no holes reports the
    // whole rest as data.
    virtual Result<std::optional<DataRange>> next_data(FileHandle file, std::uint64_t from, std::uint64_t size) = 0;
    // Writes some of the bytes; the number written may be short. An interrupted
    // call comes back with ErrorKind::interrupted.
    virtual Result<std::size_t> write(FileHandle file, const void* data, std::size_t size) = 0;
    // Hints for a long overwrite; they cannot fail and change no content.
    // Starts writing the range to the disk now rather than all at the flush.
    virtual void start_writeback(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
    // Lets the cache drop the range once it has been written out.
    virtual void drop_cached(FileHandle file, std::uint64_t offset, std::uint64_t size) = 0;
    virtual Result<void> flush(FileHandle file) = 0;
    virtual Result<void> truncate_to_zero(FileHandle file) = 0;
    virtual void close(FileHandle file) = 0;
    // The steps below act on `expected`: Windows checks the item on the handle
    // it acts through (ErrorKind::changed if it is another); POSIX acts on the
    // name in the folder handle, which the caller has just checked.
    // Renames `from` to `to` in the same folder without ever replacing an
    // existing name; nothing is copied.
    virtual Result<void> rename_no_replace(const Folder& folder, const PathString& from, const PathString& to,
                                           const FileIdentity& expected) = 0;
    // Removes an empty folder; one that is not empty fails with ErrorKind::dir_not_empty.
    virtual Result<void> remove_folder(const Folder& folder, const PathString& name, const FileIdentity& expected) = 0;
    // Removes a name that is not a folder: a file name, a link or junction
    // (never its target), with the read-only fallback on Windows.
    virtual Result<void> remove_name(const Folder& folder, const PathString& name, const FileIdentity& expected) = 0;

    // Fills `out` from the operating system's random source.
    virtual Result<void> random_bytes(void* out, std::size_t size) = 0;

    // --- pooling ---
    // The user's own temporary folder.
    virtual Result<PathString> temp_folder() = 0;
    // Creates the folder (and missing parents) for this user alone; fails
    // when an existing one is not safe to use (POSIX: a link, another owner,
    // writable by others).
    virtual Result<void> make_private_folder(const PathString& path) = 0;
    // Creates or empties the file and writes all of `bytes`.
    virtual Result<void> write_whole_file(const PathString& path, std::string_view bytes) = 0;
    // Creates a new empty file; fails if the name exists.
    virtual Result<void> create_exclusive(const PathString& path) = 0;
    // Last-write time in 100 ns units since 1601-01-01 (FILETIME scale on both platforms).
    virtual Result<std::int64_t> modified_time(const PathString& path) = 0;
    virtual Result<std::string> read_whole_file(const PathString& path) = 0;
    virtual Result<void> delete_file(const PathString& path) = 0;
};

// The file system in use: the real one unless a test has replaced it.
FileSystem& fs();
// The real file system of this platform.
FileSystem& real_fs();

// Replaces fs() for its lifetime (tests only; not thread-safe against running users).
class FileSystemOverride {
public:
    explicit FileSystemOverride(FileSystem& replacement);
    ~FileSystemOverride();
    FileSystemOverride(const FileSystemOverride&) = delete;
    FileSystemOverride& operator=(const FileSystemOverride&) = delete;

private:
    FileSystem* previous_;
};

// Forwards every call to another file system; tests derive from it and
// override only the calls they fail.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& inner = real_fs()) : inner_(inner) {}

    Result<PathString> current_dir() override { return inner_.current_dir(); }
    Result<PathString> canonical_folder(const PathString& p) override { return inner_.canonical_folder(p); }
    Result<FileIdentity> probe(const PathString& p) override { return inner_.probe(p); }
    std::optional<ListError> list_folder(const PathString& d, const ListCallback& f) override {
        return inner_.list_folder(d, f);
    }
    Result<PathString> stored_name(const PathString& p) override { return inner_.stored_name(p); }
    Result<Folder> open_folder(const PathString& p) override { return inner_.open_folder(p); }
    void close_folder(Folder& f) override { inner_.close_folder(f); }
    Result<FileIdentity> probe_at(const Folder& f, const PathString& n) override { return inner_.probe_at(f, n); }
    Result<bool> holds_anything(const Folder& f, const PathString& n) override { return inner_.holds_anything(f, n); }
    Result<std::vector<PathString>> named_streams(const Folder& f, const PathString& n) override {
        return inner_.named_streams(f, n);
    }
    Result<FileHandle> open_for_overwrite(const Folder& f, const PathString& n) override {
        return inner_.open_for_overwrite(f, n);
    }
    Result<bool> clear_readonly(const Folder& f, const PathString& n, const FileIdentity& e) override {
        return inner_.clear_readonly(f, n, e);
    }
    Result<OpenFileInfo> query(FileHandle f) override { return inner_.query(f); }
    Result<void> seek(FileHandle f, std::uint64_t o) override { return inner_.seek(f, o); }
    Result<std::optional<DataRange>> next_data(FileHandle f, std::uint64_t from, std::uint64_t size) override {
        return inner_.next_data(f, from, size);
    }
    Result<std::size_t> write(FileHandle f, const void* d, std::size_t n) override { return inner_.write(f, d, n); }
    void start_writeback(FileHandle f, std::uint64_t o, std::uint64_t n) override { inner_.start_writeback(f, o, n); }
    void drop_cached(FileHandle f, std::uint64_t o, std::uint64_t n) override { inner_.drop_cached(f, o, n); }
    Result<void> flush(FileHandle f) override { return inner_.flush(f); }
    Result<void> truncate_to_zero(FileHandle f) override { return inner_.truncate_to_zero(f); }
    void close(FileHandle f) override { inner_.close(f); }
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
    Result<void> random_bytes(void* o, std::size_t n) override { return inner_.random_bytes(o, n); }
    Result<PathString> temp_folder() override { return inner_.temp_folder(); }
    Result<void> make_private_folder(const PathString& p) override { return inner_.make_private_folder(p); }
    Result<void> write_whole_file(const PathString& p, std::string_view b) override {
        return inner_.write_whole_file(p, b);
    }
    Result<void> create_exclusive(const PathString& p) override { return inner_.create_exclusive(p); }
    Result<std::int64_t> modified_time(const PathString& p) override { return inner_.modified_time(p); }
    Result<std::string> read_whole_file(const PathString& p) override { return inner_.read_whole_file(p); }
    Result<void> delete_file(const PathString& p) override { return inner_.delete_file(p); }

protected:
    FileSystem& inner_;
};

}  // namespace os
}  // namespace quelm
