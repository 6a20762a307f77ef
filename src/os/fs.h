#pragma once
// The file-system operations that planning, wiping, pooling and the random
// source need, at the level of whole tasks: one interface per user. Each user
// is handed its interface (planning its PlanningFs, a wipe its Disk, pooling
// its SpoolFs, the random source its EntropySource), which tests fake to fail
// a chosen call on a chosen path; nothing is swapped behind a caller's back.
//
// Each interface has a header of its own (os/planning_fs.h, overwrite_disk.h,
// name_disk.h, spool_fs.h, entropy.h, over the types of os/fs_types.h); this
// one gathers them with the whole FileSystem of a platform.

#include "os/entropy.h"
#include "os/fs_types.h"
#include "os/name_disk.h"
#include "os/overwrite_disk.h"
#include "os/planning_fs.h"
#include "os/spool_fs.h"

namespace quelm {
namespace os {

// This platform's file system: every interface in one object. Only the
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

}  // namespace os
}  // namespace quelm
