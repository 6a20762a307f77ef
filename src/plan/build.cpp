// build_plan: which inputs are accepted, in what order, which lie inside
// another, what each expands to, and the plan they add up to.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "plan/openers.h"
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

// One accepted target under the name it is planned by, and its probe, taken
// once for the rules and the expansion.
struct Target {
    PathString path;
    os::Result<FileIdentity> probed;
    bool stored;  // its last name is the one its folder stores
};

// The name a resolved input is planned under. A folder reached by a spelling
// its parent does not list (a stream suffix) is named by its canonical path
// when that is the same folder, so that inputs inside it nest under it.
Target name_target(Resolved&& resolved, ProbeCache& probes) {
    const os::Result<FileIdentity>& probed = probes(resolved.path);
    Target target{std::move(resolved.path), probed, resolved.stored};
    if (target.stored || !target.probed || target.probed->kind != EntryKind::Folder) return target;
    auto canonical = os::planning_fs().canonical_folder(target.path);
    if (!canonical || path_key(*canonical) == path_key(target.path)) return target;
    const os::Result<FileIdentity>& again = probes(*canonical);
    if (!again || !again->same_item(*target.probed)) return target;
    return Target{std::move(canonical).value(), again, /*stored=*/true};
}

// Whether two spellings with this identity are one item: not when the item
// has further names (hard links are names of their own) or is a mount root
// (a bind mount shows the identity of what it mounts).
std::optional<ProtectionRules::ItemId> one_item_id(const os::Result<FileIdentity>& probed) {
    if (!probed || probed->mount_root || (probed->kind != EntryKind::Folder && probed->link_count > 1))
        return std::nullopt;
    return ProtectionRules::id_of(probed);
}

// The accepted targets, one per item, in input order: found by every
// spelling that was accepted, and by the item's identity where that names
// one item.
class AcceptanceTable {
public:
    // Whether the spelling with this key was accepted already (it passed the rules then).
    bool accepted(const std::string& key) const { return spellings_.count(key) != 0; }

    // Another spelling of an item accepted before (a stream suffix, an 8.3
    // name) joins that target; the stored spelling wins.
    void accept(Target target) {
        spellings_.insert(path_key(target.path));
        const std::optional<ProtectionRules::ItemId> id = one_item_id(target.probed);
        if (id) {
            auto [at, fresh] = items_.try_emplace(*id, targets_.size());
            if (!fresh && same_kind(targets_[at->second], target)) {
                Target& earlier = targets_[at->second];
                if (target.stored && !earlier.stored) earlier = std::move(target);
                return;
            }
        }
        targets_.push_back(std::move(target));
    }

    std::vector<Target> take_targets() { return std::move(targets_); }

private:
    static bool same_kind(const Target& a, const Target& b) { return a.probed->kind == b.probed->kind; }

    std::vector<Target> targets_;
    std::unordered_set<std::string> spellings_;
    std::map<ProtectionRules::ItemId, std::size_t> items_;  // -> its target
};

// Takes the given inputs in order: what resolution or the protection rules
// refuse goes to `skipped`, the rest into the table.
std::vector<Target> accept_inputs(const std::vector<PathString>& paths, const ProtectionRules& rules,
                                  ProbeCache& probes, std::vector<Skipped>& skipped) {
    AcceptanceTable table;
    for (const PathString& given : paths) {
        Resolution resolved = resolve_target(given, [&probes](const PathString& p) { return probes(p); });
        if (!resolved) {
            skipped.push_back(Skipped{given, std::move(resolved).error()});
            continue;
        }
        Target target = name_target(std::move(resolved).value(), probes);
        if (table.accepted(path_key(target.path))) continue;
        if (auto refusal = rules.check(target.path, target.probed, probes)) {
            skipped.push_back(Skipped{std::move(target.path), std::move(*refusal)});
            continue;
        }
        table.accept(std::move(target));
    }
    return table.take_targets();
}

// Fewest components first, input order among equals: a folder always comes
// before what lies inside it.
void order_outermost_first(std::vector<Target>& targets) {
    std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
        return os::component_count(a.path) < os::component_count(b.path);
    });
}

// Whether `key` or a folder above it is among the planned keys. Those keys
// are `key` cut short: only the cuts it lies within are looked up.
bool lies_in_planned(std::string_view key, const std::unordered_set<std::string>& planned) {
    for (std::size_t end = key.size() + 1; end-- > 0;) {
        const std::string_view outer = key.substr(0, end);
        if (key_within(key, outer) && planned.count(std::string(outer)) != 0) return true;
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
Expansion expand_targets(std::vector<Target>& targets, ProbeCache& probes, Plan& plan) {
    Expansion out;
    std::unordered_set<std::string> planned_keys;
    for (Target& target : targets) {
        const std::string key = path_key(target.path);
        if (lies_in_planned(key, planned_keys)) continue;

        if (!target.probed) {
            plan.skipped.push_back(Skipped{std::move(target.path), Reason::io(target.probed.error())});
            continue;
        }
        const FileIdentity& probed = *target.probed;
        if (auto refusal = ProtectionRules::check_mount_point(target.path, probed, probes)) {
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

// The item a file entry names, for telling its names in the plan apart from others.
using ItemKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
ItemKey item_key(const FileIdentity& id) { return {id.volume_serial, id.file_index, id.birth_time, id.handle_digest}; }

void count_entries(Plan& plan) {
    // Names of each hard-linked file that the plan itself removes: when it
    // holds them all, the last one to go is overwritten like any file.
    std::map<ItemKey, std::uint32_t> names_in_plan;
    for (const PlanEntry& entry : plan.entries) {
        if (entry.identity.kind == EntryKind::File && entry.identity.link_count >= 2 && entry.identity.file_index != 0)
            ++names_in_plan[item_key(entry.identity)];
    }
    std::set<ItemKey> overwritten;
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
                if (entry.identity.link_count < 2) {
                    plan.bytes += entry.identity.size;
                } else if (const auto in_plan = names_in_plan.find(item_key(entry.identity));
                           in_plan == names_in_plan.end() || in_plan->second < entry.identity.link_count) {
                    ++plan.hardlinked;  // a name outside the plan keeps the content
                } else if (overwritten.insert(in_plan->first).second) {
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

    ProbeCache probes;
    const ProtectionRules rules = ProtectionRules::gather(probes);
    std::vector<Target> targets = accept_inputs(paths, rules, probes, plan.skipped);

    order_outermost_first(targets);
    assemble_entries(expand_targets(targets, probes, plan), plan);
    count_entries(plan);
    note_media(plan);
    note_unseen_openers(plan, os::planning_fs());
    return plan;
}

}  // namespace quelm
