#pragma once
// Reaching an entry's folder and the names in it (NameDisk), and the Disk
// a wipe is handed: both halves and the journals.

#include "os/fs_types.h"
#include "os/overwrite_disk.h"

namespace quelm {
namespace os {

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

}  // namespace os
}  // namespace quelm
