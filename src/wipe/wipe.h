#pragma once
// Destroying one plan entry: overwriting a file, and removing a name or folder
// under random names, each step only after a fresh identity check.

#include <cstdint>

#include "lang/reason.h"
#include "os/fs.h"
#include "os/result.h"
#include "plan/plan.h"
#include "wipe/random.h"

namespace quelm {

// A step of a wipe: done, or the reason it was not.
using Step = os::Result<void, Reason>;

// How an entry that was dealt with went.
enum class Removal {
    Removed,
    NameRemovedOnly,  // further hard links hold the data: only this name went
    GainedName,       // overwritten and its name removed, but a name made meanwhile still holds the file
    ReadOnlyLayer,    // the content lies in a read-only layer: only the name was removed
    OpenedMeanwhile,  // overwritten and removed; another program opened it meanwhile, held back until after the flush
};

// What reading the overwrite back showed of an entry.
enum class Verification : std::uint8_t {
    NotAsked,        // the run did not verify, or the entry had no content of its own to overwrite
    AtOldBlocks,     // the device holds the keystream at the places the old content occupied
    ByReadingBack,   // the file read past the cache holds the keystream
    OldContentFound, // the file holds the keystream, its old places on the device do not: written elsewhere
    NotVerified,     // see Unverified
};

// Why an overwrite was not verified.
enum class Unverified : std::uint8_t {
    None,
    NotReadable,     // this user may not read the file
    CacheNotPassed,  // the file system cannot read it past its cache
    ReadFailed,      // reading it back failed
    Stopped,         // the run was stopped during the read-back
};

struct Verified {
    Verification kind = Verification::NotAsked;
    Unverified why = Unverified::None;  // NotVerified only
};

// An entry that was dealt with: how, and what the read-back showed.
struct Removed {
    Removal how;
    Verified verified;

    Removed(Removal how_, Verified v = {}) : how(how_), verified(v) {}
    bool operator==(Removal other) const { return how == other; }
};

// The result of one entry: how it went, or the reason it failed. It has no
// default: a forgotten assignment cannot report success.
using EntryResult = os::Result<Removed, Reason>;

// Notifications of a run: started once, then per entry any number of
// chunk_written (and chunk_verified) followed by one entry_finished.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void started(std::uint64_t /*entries*/, std::uint64_t /*bytes*/) {}
    virtual void chunk_written(std::uint64_t /*bytes*/) {}
    // A chunk read back and compared: the second pass over the bytes of a verifying run.
    virtual void chunk_verified(std::uint64_t bytes) { chunk_written(bytes); }
    // The entry's extended attribute values were overwritten (and so went
    // through the file system's journal, where one keeps metadata).
    virtual void attributes_overwritten() {}
    virtual void entry_finished() {}
    // Told just before entry_finished how the entry went.
    virtual void entry_result(const PlanEntry& /*entry*/, const EntryResult& /*result*/) {}
    // Asked before each entry and between the chunks of an overwrite: once
    // true, the entry in hand and every later one fail as interrupted.
    virtual bool stop_requested() { return false; }
};

// What a wipe works with: the disk it acts on, the run's keystream, and
// whom it tells of each chunk (and asks whether to stop).
class ReadBack;  // wipe/verify.h

struct WipeContext {
    os::Disk disk;
    RandomSource& random;
    RunObserver& progress;
    // Reads each overwrite back before the file is cut; none: the run does not verify.
    ReadBack* verify = nullptr;
};

// A stop between chunks fails the entry as InterruptedPartly; a finished
// overwrite always goes on to the removal.
EntryResult wipe_file(const WipeContext& context, const PlanEntry& entry);

// The folder that holds one entry, opened once for every step on the entry:
// each step then reaches the entry by its name in this folder and never looks
// the folders above it up again.
class EntryFolder {
public:
    // The entry's folder, or why the entry cannot be reached: NoEntryFolder,
    // Changed when a folder on the way has become a link or something else,
    // or the system's error.
    static os::Result<EntryFolder, Reason> open(os::NameDisk& names, const PathString& path);

    EntryFolder(EntryFolder&& other) noexcept;
    EntryFolder& operator=(EntryFolder&&) = delete;
    EntryFolder(const EntryFolder&) = delete;
    ~EntryFolder();

    const os::Folder& folder() const { return folder_; }
    // The entry's own name in the folder.
    const PathString& name() const { return name_; }

private:
    EntryFolder(os::NameDisk& names, os::Folder folder, PathString name)
        : names_(&names), folder_(std::move(folder)), name_(std::move(name)) {}
    os::NameDisk* names_;
    os::Folder folder_;
    PathString name_;
};

// Opens the file `name` in `folder` for overwriting, clearing its read-only
// state if that is what refuses the open, and only on the confirmed file:
// another item fails it as Changed.
os::Result<os::FileHandle, Reason> open_for_overwrite(os::Disk disk, const os::Folder& folder, const PathString& name,
                                                      const FileIdentity& identity);

// Removes the entry's name (as a folder or not) under random names.
Step remove_entry(const WipeContext& context, const PlanEntry& entry, bool as_folder);
// The same for an entry whose folder is already open. Without `renames` the
// name goes as it is (a rename on an overlay copies a lower file up).
Step remove_entry(const WipeContext& context, const EntryFolder& place, const PlanEntry& entry, bool as_folder,
                  bool renames = true);
// Whether the item at the path is still the confirmed one: Changed if not, or the system's error.
Step check_identity(os::NameDisk& names, const PathString& path, const PlanEntry& entry);
Step check_identity(os::NameDisk& names, const os::Folder& folder, const PathString& name, const PlanEntry& entry);
// The reason for a failed step: Changed for another item, InUse with the
// error for a file another process holds, else the system's error.
Reason reason_for(const os::OsError& error);

}  // namespace quelm
