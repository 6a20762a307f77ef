#pragma once
// The deletion plan: what a confirmed run will delete, in order, and what it
// will not touch, with reasons.

#include <atomic>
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
#include "os/protect.h"

namespace quelm {

using os::PathString;

struct PlanEntry {
    PathString path;
    FileIdentity identity;
    std::uint64_t depth = 0;  // 0 for a top-level target
    // On a volume whose medium may keep the old content elsewhere (see Plan::media).
    bool old_content_may_remain = false;
    // A file whose data lies in a read-only layer (an overlay's lower one):
    // never opened for writing, only its name is removed.
    bool read_only_layer = false;
    // On a volume whose folders keep removed names readable (FAT, NTFS).
    bool names_may_remain = false;
    // Its content reaches the journal, and only the run's clearing of that
    // journal takes it out (data=journal, inline data): if the clear fails,
    // old content may remain. (Attribute values overwritten there are told
    // by the run itself.)
    bool relies_on_journal_clear = false;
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
    // Files of `entries` whose content lies in a read-only layer (PlanEntry::read_only_layer).
    std::uint64_t read_only_layer = 0;
    // The volumes (mount points) with files where the run cannot tell whether
    // another program has them open (no lease there, other users' processes
    // hidden), in plan order.
    std::vector<PathString> openers_unseen;
    // Planning was stopped before it ended (PlanningWatch::stop): nothing is planned.
    bool stopped = false;
};

// Planning as another thread sees it: the items found so far, and a stop
// that thread may ask for. Planning stopped halfway plans nothing.
struct PlanningWatch {
    std::atomic<std::uint64_t> items{0};
    std::atomic<bool> stop{false};
    bool stopping() const { return stop.load(std::memory_order_relaxed); }
    // One more item found; whether planning is to go on.
    bool found() {
        items.fetch_add(1, std::memory_order_relaxed);
        return !stopping();
    }
};

// What planning reads: the file system, and the locations it never deletes
// (os::protected_locations() as the front ends read them; tests give their own).
struct PlanContext {
    os::PlanningFs& fs;
    const os::ProtectedLocations& protected_locations;
    PlanningWatch* watch = nullptr;  // none: nobody watches, nothing stops planning
};

// Plans the given paths; reads only, never fails as a whole.
Plan build_plan(const PlanContext& context, const std::vector<PathString>& paths);

// Snapshot of the item at `path` itself (never a link's target), taken through `fs`.
os::Result<FileIdentity> probe_identity(os::PlanningFs& fs, const PathString& path);

// --- path comparison ---

// The text every comparison of paths is made on.
std::string path_key(os::PathView path);
// The key `key` is `outer`, or lies inside the folder whose key `outer` is.
bool key_within(std::string_view key, std::string_view outer);
// `a` is `b`, or lies inside it.
bool same_or_within(os::PathView a, os::PathView b);

// probe_identity, once per path and plan: the protected folders, the folders
// above targets and the targets themselves share their probes. Holds the file
// system the plan reads, for the steps that read more than probes.
class ProbeCache {
public:
    explicit ProbeCache(os::PlanningFs& fs) : fs_(fs) {}

    const os::Result<FileIdentity>& operator()(const PathString& path);
    os::PlanningFs& fs() const { return fs_; }

private:
    os::PlanningFs& fs_;
    std::map<PathString, os::Result<FileIdentity>> probes_;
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
// Reads names through probes.fs(); `probes` takes the identities that decide
// whether a stored name is taken.
Resolution resolve_target(const PathString& given, ProbeCache& probes);
// `given` made absolute as resolution does, against the current folder of
// `fs`, and a drive-relative path (C:foo) against that drive's own current
// folder. Fails with the system's error when that folder cannot be read.
os::Result<PathString> absolute_path(os::PlanningFs& fs, const PathString& given);
// Whether `given` ends in a name of its own: not empty, `.`, `..`, a drive
// (C:, C:.) or a root. Anything else is refused as NotConcrete, whatever the
// current folder is, so such a path is passed on as given and never made absolute.
bool ends_in_concrete_name(const PathString& given);

// --- protection ---

// The protected locations, gathered once from the environment.
class ProtectionRules {
public:
    // Canonicalises the protected locations now, through probes.fs(),
    // probing the protected folders through `probes`.
    static ProtectionRules gather(const os::ProtectedLocations& raw, ProbeCache& probes);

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
    bool stopped = false;  // `watch` asked to stop: nothing of the folder is planned
};
WalkResult walk_folder(os::PlanningFs& fs, const PathString& top, const FileIdentity& identity,
                       PlanningWatch* watch = nullptr);
// Whether the system holds the item at `path` under exactly that path; false
// where it holds it elsewhere (a link seen as its target) or cannot say where.
os::Result<bool> held_at(os::PlanningFs& fs, const PathString& path);

}  // namespace quelm
