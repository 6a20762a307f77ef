// build_plan: which inputs are accepted, in what order, which lie inside
// another, what each expands to, and the plan they add up to.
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

// A folder reached by a spelling its parent does not list (a stream suffix)
// is named by its canonical path when that is the same folder, so that inputs
// inside it nest under it. Returns whether the target was renamed.
bool name_folder_canonically(const ProtectionRules& rules, Resolution& resolved, os::Result<FileIdentity>& probed) {
    if (resolved.stored || !probed || probed->kind != EntryKind::Folder) return false;
    auto canonical = os::planning_fs().canonical_folder(*resolved.path);
    if (!canonical || path_key(*canonical) == path_key(*resolved.path)) return false;
    const os::Result<FileIdentity>& again = rules.probe(*canonical);
    if (!again || !again->same_item(*probed)) return false;
    resolved.path = std::move(canonical).value();
    resolved.stored = true;
    probed = again;
    return true;
}

// The inputs that pass resolution and the protection rules, one per item;
// refusals go to `skipped` in input order.
class Acceptance {
public:
    explicit Acceptance(const ProtectionRules& rules) : rules_(rules) {}

    void take(const PathString& given, std::vector<Skipped>& skipped) {
        Resolution resolved = resolve_target(given, [this](const PathString& p) { return rules_.probe(p); });
        if (!resolved.path) {
            skipped.push_back(Skipped{given, std::move(resolved.refusal)});
            return;
        }
        // The same path passed the same rules already.
        if (keys_.count(path_key(*resolved.path)) != 0) return;
        os::Result<FileIdentity> probed = rules_.probe(*resolved.path);
        if (name_folder_canonically(rules_, resolved, probed) && keys_.count(path_key(*resolved.path)) != 0) return;
        if (auto refusal = rules_.check(*resolved.path, probed)) {
            skipped.push_back(Skipped{std::move(*resolved.path), std::move(*refusal)});
            return;
        }
        std::string key = path_key(*resolved.path);
        if (merge_with_earlier_spelling(resolved, probed)) {
            keys_.insert(std::move(key));
            return;
        }
        keys_.insert(std::move(key));
        targets_.push_back(Target{std::move(*resolved.path), std::move(probed), resolved.stored});
    }

    std::vector<Target> take_targets() { return std::move(targets_); }

private:
    // Another spelling of an item accepted before (a stream suffix, say) is
    // one entry, under the name its folder stores when one spelling has it.
    // Returns whether `resolved` was merged into the earlier target.
    bool merge_with_earlier_spelling(Resolution& resolved, os::Result<FileIdentity>& probed) {
        auto id = ProtectionRules::id_of(probed);
        if (!id || !one_item_per_identity(probed)) return false;
        auto [it, fresh] = ids_.emplace(std::make_pair(id->volume, id->index), targets_.size());
        if (fresh) return false;
        Target& earlier = targets_[it->second];
        if (!one_item_per_identity(earlier.probed) || earlier.probed->kind != probed->kind) return false;
        if (!earlier.stored && resolved.stored) {
            earlier.path = std::move(*resolved.path);
            earlier.probed = std::move(probed);
            earlier.stored = true;
        }
        return true;
    }

    const ProtectionRules& rules_;
    std::vector<Target> targets_;
    std::unordered_set<std::string> keys_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> ids_;
};

// Fewest components first, input order among equals: a folder always comes
// before what lies inside it.
void order_outermost_first(std::vector<Target>& targets) {
    std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
        return os::component_count(a.path) < os::component_count(b.path);
    });
}

// Whether `key` or a folder above it is among the planned keys.
bool lies_in_planned(const std::string& key, const std::unordered_set<std::string>& planned) {
    if (planned.count(key) != 0) return true;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == os::KEY_SEPARATOR && planned.count(key.substr(0, i)) != 0) return true;
    }
    return false;
}

// The entries of the targets, in processing order. By the time a target is
// reached it is known whether a target around it was planned: then it is part
// of that target; if that target was refused, it is planned on its own.
struct Expansion {
    std::vector<PlanEntry> items;
    std::vector<PlanEntry> folders;
};
Expansion expand_targets(std::vector<Target>& targets, const ProtectionRules& rules, Plan& plan) {
    Expansion out;
    std::unordered_set<std::string> planned_keys;
    for (Target& target : targets) {
        const std::string key = path_key(target.path);
        if (lies_in_planned(key, planned_keys)) continue;

        if (!target.probed) {
            plan.skipped.push_back(Skipped{std::move(target.path), describe_io_error(target.probed.error())});
            continue;
        }
        const FileIdentity& probed = *target.probed;
        if (auto refusal = rules.check_mount_point(target.path, probed)) {
            plan.skipped.push_back(Skipped{std::move(target.path), std::move(*refusal)});
            continue;
        }
        if (probed.kind != EntryKind::Folder) {
            plan.selected.push_back(target.path);
            out.items.push_back(PlanEntry{std::move(target.path), probed, 0});
            planned_keys.insert(key);
            continue;
        }
        WalkResult walked = walk_folder(target.path, probed);
        if (walked.refusal) {
            plan.skipped.push_back(Skipped{std::move(target.path), std::move(*walked.refusal)});
            continue;
        }
        plan.selected.push_back(std::move(target.path));
        planned_keys.insert(key);
        append(out.items, std::move(walked.items));
        append(out.folders, std::move(walked.folders));
    }
    return out;
}

// Everything else first, then the folders deepest first.
void assemble_entries(Expansion&& expanded, Plan& plan) {
    std::stable_sort(expanded.folders.begin(), expanded.folders.end(),
                     [](const PlanEntry& a, const PlanEntry& b) { return a.depth > b.depth; });
    plan.entries = std::move(expanded.items);
    plan.entries.reserve(plan.entries.size() + expanded.folders.size());
    append(plan.entries, std::move(expanded.folders));
}

void count_entries(Plan& plan) {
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
}

// Asks once per volume whether an overwrite there reaches the old bytes, and
// marks the entries of every volume where it may not.
void note_media(Plan& plan) {
    std::map<std::uint64_t, std::optional<std::size_t>> asked;  // volume -> its note in plan.media
    for (PlanEntry& entry : plan.entries) {
        auto [at, fresh] = asked.try_emplace(entry.identity.volume_serial);
        if (fresh) {
            os::Medium medium = os::planning_fs().medium(entry.path);
            if (medium.kind != os::MediumKind::InPlace) {
                // An overlay or a bind mount shows one volume under several numbers.
                auto same = std::find_if(plan.media.begin(), plan.media.end(), [&](const os::Medium& m) {
                    return m.volume == medium.volume && m.kind == medium.kind;
                });
                if (same == plan.media.end()) {
                    plan.media.push_back(std::move(medium));
                    same = plan.media.end() - 1;
                }
                at->second = std::size_t(same - plan.media.begin());
            }
        }
        entry.old_content_may_remain = at->second.has_value();
    }
}

}  // namespace

Plan build_plan(const std::vector<PathString>& paths) {
    Plan plan;
    if (paths.empty()) return plan;

    const ProtectionRules rules = ProtectionRules::gather();
    Acceptance acceptance(rules);
    for (const PathString& given : paths) acceptance.take(given, plan.skipped);
    std::vector<Target> targets = acceptance.take_targets();

    order_outermost_first(targets);
    assemble_entries(expand_targets(targets, rules, plan), plan);
    count_entries(plan);
    note_media(plan);
    return plan;
}

}  // namespace quelm
