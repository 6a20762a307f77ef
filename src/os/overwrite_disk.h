#pragma once
// Overwriting a file's content in place (OverwriteDisk).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/fs_types.h"

namespace quelm {
namespace os {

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

}  // namespace os
}  // namespace quelm
