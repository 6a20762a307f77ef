#pragma once
// Destroying one plan entry: overwriting a file, and removing a name or folder
// under random names, each step only after a fresh identity check.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "os/fs.h"
#include "plan/plan.h"
#include "wipe/random.h"

namespace quelm {

struct EntryResult {
    // GainedName: overwritten and its name removed, but another name made
    // meanwhile still holds the (now overwritten) file.
    enum class Kind { Removed, NameRemovedOnly, Failed, GainedName };
    Kind kind = Kind::Removed;
    std::string reason;  // Failed only

    static EntryResult removed() { return {Kind::Removed, {}}; }
    static EntryResult name_removed_only() { return {Kind::NameRemovedOnly, {}}; }
    static EntryResult failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
    static EntryResult gained_name() { return {Kind::GainedName, {}}; }
};

// Called after every chunk written, with its size.
using ChunkCallback = std::function<void(std::uint64_t bytes)>;

// True once the run is to stop; asked between chunks of an overwrite.
using StopCheck = std::function<bool()>;

// A stop between chunks fails the entry with "interrupted – partly
// overwritten, name kept"; a finished overwrite always goes on to the removal.
EntryResult wipe_file(const PlanEntry& entry, RandomSource& source, const ChunkCallback& on_chunk,
                      const StopCheck& stop = {});

// The folder that holds one entry, opened once for every step on the entry:
// each step then reaches the entry by its name in this folder and never looks
// the folders above it up again.
class EntryFolder {
public:
    // The entry's folder, or the reason the entry cannot be reached: "no parent
    // folder", "changed since confirmation – not touched" when a folder on the
    // way has become a link or something else, or the I/O error text.
    static std::variant<EntryFolder, std::string> open(const PathString& path);

    EntryFolder(EntryFolder&& other) noexcept;
    EntryFolder& operator=(EntryFolder&&) = delete;
    EntryFolder(const EntryFolder&) = delete;
    ~EntryFolder();

    const os::Folder& folder() const { return folder_; }
    // The entry's own name in the folder.
    const PathString& name() const { return name_; }

private:
    EntryFolder(os::Folder folder, PathString name) : folder_(std::move(folder)), name_(std::move(name)) {}
    os::Folder folder_;
    PathString name_;
};

// The item at the path is not the one that was confirmed.
struct IdentityMismatch {};
using OpenResult = std::variant<os::FileHandle, IdentityMismatch, os::OsError>;
// Opens the file `name` in `folder` for overwriting, clearing its read-only
// state if that is what refuses the open, and only on the confirmed file.
OpenResult open_for_overwrite(const os::Folder& folder, const PathString& name, const FileIdentity& identity);

// Success (nullopt) or the reason the name was not removed.
[[nodiscard]] std::optional<std::string> remove_entry(const PlanEntry& entry, RandomSource& source, bool as_folder);
// The same for an entry whose folder is already open.
[[nodiscard]] std::optional<std::string> remove_entry(const EntryFolder& place, const PlanEntry& entry,
                                                      RandomSource& source, bool as_folder);
// Success (nullopt), "changed since confirmation – not touched", or the I/O error text.
[[nodiscard]] std::optional<std::string> check_identity(const PathString& path, const PlanEntry& entry);
[[nodiscard]] std::optional<std::string> check_identity(const os::Folder& folder, const PathString& name,
                                                        const PlanEntry& entry);
// The one-line reason for a failed step: the "changed" text for another item, else the I/O error text.
std::string reason_for(const os::OsError& error);

}  // namespace quelm
