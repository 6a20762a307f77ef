// build_plan: acceptance, order, nesting, expansion and assembly.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lang/lang.h"
#include "plan/plan.h"

namespace quelm {
namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from = {};
}

}  // namespace

namespace {

// One accepted target and its probe, taken once for the rules and the expansion.
struct Target {
    PathString path;
    os::Result<FileIdentity> probed;
    bool stored;  // its last name is the one its folder stores
};

// Whether two spellings with this identity are one item: not when the item
// has further names (hard links are names of their own) or is a mount root
// (a bind mount shows the identity of what it mounts).
bool one_item_per_identity(const os::Result<FileIdentity>& probed) {
    return probed && !probed->mount_root && (probed->kind == EntryKind::Folder || probed->link_count <= 1);
}

}  // namespace

Plan build_plan(const std::vector<PathString>& paths) {
    Plan plan;
    if (paths.empty()) return plan;

    // Acceptance: resolution, the protection rules, one entry per item.
    const ProtectionRules rules = ProtectionRules::gather();
    std::vector<Target> accepted;
    std::unordered_set<std::string> accepted_keys;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> accepted_ids;
    for (const PathString& given : paths) {
        Resolution resolved = resolve_target(given);
        if (!resolved.path) {
            plan.skipped.push_back(Skipped{given, std::move(resolved.refusal)});
            continue;
        }
        std::string key = path_key(*resolved.path);
        // The same path passed the same rules already.
        if (accepted_keys.count(key) != 0) continue;
        os::Result<FileIdentity> probed = rules.probe(*resolved.path);
        // A folder reached by a spelling its parent does not list (a stream
        // suffix) is named by its canonical path when that is the same folder,
        // so that inputs inside it nest under it.
        if (!resolved.stored && probed && probed->kind == EntryKind::Folder) {
            if (auto canonical = os::planning_fs().canonical_folder(*resolved.path); canonical && path_key(*canonical) != key) {
                const os::Result<FileIdentity>& again = rules.probe(*canonical);
                if (again && again->same_item(*probed)) {
                    resolved.path = std::move(canonical).value();
                    resolved.stored = true;
                    key = path_key(*resolved.path);
                    if (accepted_keys.count(key) != 0) continue;
                    probed = again;
                }
            }
        }
        if (auto refusal = rules.check(*resolved.path, probed)) {
            plan.skipped.push_back(Skipped{std::move(*resolved.path), std::move(*refusal)});
            continue;
        }
        // Another spelling of an item accepted before (a stream suffix, say):
        // one entry, under the name its folder stores when one spelling has it.
        if (auto id = ProtectionRules::id_of(probed); id && one_item_per_identity(probed)) {
            auto [it, fresh] = accepted_ids.emplace(std::make_pair(id->volume, id->index), accepted.size());
            if (!fresh) {
                Target& earlier = accepted[it->second];
                if (one_item_per_identity(earlier.probed) && earlier.probed->kind == probed->kind) {
                    if (!earlier.stored && resolved.stored) {
                        earlier.path = std::move(*resolved.path);
                        earlier.probed = std::move(probed);
                        earlier.stored = true;
                    }
                    accepted_keys.insert(std::move(key));
                    continue;
                }
            }
        }
        accepted_keys.insert(std::move(key));
        accepted.push_back(Target{std::move(*resolved.path), std::move(probed), resolved.stored});
    }

    // Fewest components first, input order among equals.
    std::stable_sort(accepted.begin(), accepted.end(), [](const Target& a, const Target& b) {
        return os::component_count(a.path) < os::component_count(b.path);
    });

    // Nesting and expansion, in processing order. A folder always
    // comes before what lies inside it, so by the time an input is reached it
    // is known whether a target around it was planned: then it is part of
    // that target; if that target was refused, the input is planned on its own.
    std::vector<PlanEntry> items;
    std::vector<PlanEntry> folders;
    std::unordered_set<std::string> planned_keys;
    for (Target& target : accepted) {
        const std::string key = path_key(target.path);
        bool nested = planned_keys.count(key) != 0;
        for (std::size_t i = 0; i < key.size() && !nested; ++i) {
            if (key[i] == os::kKeySeparator && planned_keys.count(key.substr(0, i)) != 0) nested = true;
        }
        if (nested) continue;

        if (!target.probed) {
            plan.skipped.push_back(Skipped{std::move(target.path), describe_io_error(target.probed.error())});
            continue;
        }
        const FileIdentity& probed = *target.probed;
        if (probed.kind != EntryKind::Folder) {
            plan.selected.push_back(target.path);
            items.push_back(PlanEntry{std::move(target.path), probed, 0});
            planned_keys.insert(key);
            continue;
        }
        if (auto refusal = rules.check_mount_point(target.path, probed)) {
            plan.skipped.push_back(Skipped{std::move(target.path), std::move(*refusal)});
            continue;
        }
        WalkResult walked = walk_folder(target.path, probed);
        if (walked.refusal) {
            plan.skipped.push_back(Skipped{std::move(target.path), std::move(*walked.refusal)});
            continue;
        }
        plan.selected.push_back(std::move(target.path));
        planned_keys.insert(key);
        append(items, std::move(walked.items));
        append(folders, std::move(walked.folders));
    }

    // Assembly: everything else first, then folders deepest first.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const PlanEntry& a, const PlanEntry& b) { return a.depth > b.depth; });
    plan.entries = std::move(items);
    plan.entries.reserve(plan.entries.size() + folders.size());
    append(plan.entries, std::move(folders));

    for (const PlanEntry& entry : plan.entries) {
        switch (entry.identity.kind) {
            case EntryKind::Link:
                ++plan.links;
                break;
            case EntryKind::Folder:
                ++plan.folders;
                break;
            case EntryKind::File:
                ++plan.files;
                if (entry.identity.link_count >= 2) {
                    ++plan.hardlinked;
                } else {
                    plan.bytes += entry.identity.size;
                }
                break;
        }
    }
    return plan;
}

}  // namespace quelm
