#pragma once
// What planning reads (PlanningFs), and its forwarder for tests.

#include <optional>

#include "os/fs_types.h"

namespace quelm {
namespace os {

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

}  // namespace os
}  // namespace quelm
