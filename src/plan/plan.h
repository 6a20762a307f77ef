#pragma once
// The deletion plan: what a confirmed run will delete, in order, and what it
// will not touch, with reasons.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/reason.h"
#include "os/fs.h"
#include "os/path.h"

namespace quelm {

using os::PathString;

struct PlanEntry {
    PathString path;
    FileIdentity identity;
    std::uint64_t depth = 0;  // 0 for a top-level target
    // On a volume whose medium may keep the old content elsewhere (see Plan::media).
    bool old_content_may_remain = false;
};

struct Skipped {
    PathString path;
    Reason reason;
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
    // One per volume of the entries where an overwrite may not reach the old bytes.
    std::vector<os::Medium> media;
    // The volumes (mount points) with files where the run cannot tell whether
    // another program has them open (no lease there, other users' processes
    // hidden), in plan order.
    std::vector<PathString> openers_unseen;
};

// Plans the given paths; reads only, never fails as a whole.
Plan build_plan(const std::vector<PathString>& paths);

// Snapshot of the item at `path` itself (never a link's target).
os::Result<FileIdentity> probe_identity(const PathString& path);

// --- path comparison ---

// The text every comparison of paths is made on.
std::string path_key(os::PathView path);
// The key `key` is `outer`, or lies inside the folder whose key `outer` is.
bool key_within(std::string_view key, std::string_view outer);
// `a` is `b`, or lies inside it.
bool same_or_within(os::PathView a, os::PathView b);

// probe_identity, once per path and plan: the protected folders, the folders
// above targets and the targets themselves share their probes.
class ProbeCache {
public:
    const os::Result<FileIdentity>& operator()(const PathString& path);

private:
    std::map<std::string, os::Result<FileIdentity>> probes_;
};

// --- resolution of one given path ---

// A given path made absolute, its folder canonical.
struct Resolved {
    PathString path;
    // The last name is the one its folder stores (not only the spelling given).
    bool stored = false;
};
// The resolved path, or the reason it is refused.
using Resolution = os::Result<Resolved, Reason>;
// `probe` takes the identities that decide whether a stored name is taken;
// without it they are probed afresh.
Resolution resolve_target(const PathString& given,
                          const std::function<os::Result<FileIdentity>(const PathString&)>& probe = probe_identity);
// `given` made absolute as resolution does, against the current folder, and
// a drive-relative path (C:foo) against that drive's own current folder.
// Fails with the system's error when that folder cannot be read.
os::Result<PathString> absolute_path(const PathString& given);

// --- protection ---

// The protected locations, gathered once from the environment.
class ProtectionRules {
public:
    // Reads the environment (os::protected_locations) and canonicalises it
    // now, probing the protected folders through `probes`.
    static ProtectionRules gather(ProbeCache& probes);

    // The rules on a resolved target (all but the mount point) whose probe gave `probed`: the
    // refusal of the first rule that applies, or nullopt. A rule applies
    // to the protected location in any spelling: by path, or by the identity
    // of the target (and, for the system area, of the folders above it,
    // probed through `probes`).
    std::optional<Reason> check(const PathString& target, const os::Result<FileIdentity>& probed,
                                ProbeCache& probes) const;
    // The same, probing the target itself.
    std::optional<Reason> check(const PathString& target, ProbeCache& probes) const;

    // The mount-point rule for a target whose probe gave `identity`, the
    // parent's probe taken through `probes`: the refusal or nullopt.
    static std::optional<Reason> check_mount_point(const PathString& target, const FileIdentity& identity,
                                                   ProbeCache& probes);

    // Volume and number of an item; only what the system reports as a real number.
    struct ItemId {
        std::uint64_t volume = 0;
        std::uint64_t index = 0;
        auto operator<=>(const ItemId&) const = default;
    };
    static std::optional<ItemId> id_of(const os::Result<FileIdentity>& probed);

private:
    struct Standard {
        std::string key;
        std::optional<ItemId> id;
        std::string name;  // shown in the refusal
    };
    bool within_area_by_identity(const PathString& folder, ProbeCache& probes) const;

    std::vector<std::string> home_keys_;  // every protected home folder
    std::vector<ItemId> home_ids_;        // the home folders and every folder above them
    std::vector<Standard> standard_;
    std::vector<std::string> area_keys_;  // the folder and everything in it
    std::vector<ItemId> area_ids_;
    std::vector<std::string> folder_keys_;  // the folder itself
    std::vector<ItemId> folder_ids_;
};

// --- walk ---

// Everything below a folder target, or one refusal for the whole folder.
struct WalkResult {
    std::vector<PlanEntry> folders;  // the target first, then in the order found
    std::vector<PlanEntry> items;    // files and links
    std::optional<Reason> refusal;
};
WalkResult walk_folder(const PathString& top, const FileIdentity& identity);

}  // namespace quelm
