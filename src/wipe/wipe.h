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
    enum class Kind { Removed, NameRemovedOnly, Failed };
    Kind kind = Kind::Removed;
    std::string reason;  // Failed only

    static EntryResult removed() { return {Kind::Removed, {}}; }
    static EntryResult name_removed_only() { return {Kind::NameRemovedOnly, {}}; }
    static EntryResult failed(std::string reason) { return {Kind::Failed, std::move(reason)}; }
};

// Called after every chunk written, with its size.
using ChunkCallback = std::function<void(std::uint64_t bytes)>;

EntryResult wipe_file(const PlanEntry& entry, RandomSource& source, const ChunkCallback& on_chunk);

// The item at the path is not the one that was confirmed.
struct IdentityMismatch {};
using OpenResult = std::variant<os::FileHandle, IdentityMismatch, os::OsError>;
OpenResult open_for_overwrite(const PathString& path, const FileIdentity& identity);

// Success (nullopt) or the reason the name was not removed.
std::optional<std::string> remove_entry(const PlanEntry& entry, RandomSource& source, bool as_folder);
std::optional<std::string> check_identity(const PathString& path, const PlanEntry& entry);

}  // namespace quelm
