#pragma once
// The deletion plan: what a confirmed run will delete, in order, and what it
// will not touch, with reasons.

#include <cstdint>
#include <string>
#include <vector>

#include "os/fs.h"
#include "os/path.h"

namespace quelm {

using os::PathString;

struct PlanEntry {
    PathString path;
    FileIdentity identity;
    std::uint64_t depth = 0;  // 0 for a top-level target
};

struct Skipped {
    PathString path;
    std::string reason;  // one line, in the current language
};

struct Plan {
    std::vector<PathString> selected;
    std::vector<PlanEntry> entries;  // deletion order
    std::vector<Skipped> skipped;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t links = 0;
    std::uint64_t hardlinked = 0;
};

// Plans the given paths; reads only, never fails as a whole.
Plan build_plan(const std::vector<PathString>& paths);

// Snapshot of the item at `path` itself (never a link's target).
os::Result<FileIdentity> probe_identity(const PathString& path);

}  // namespace quelm
