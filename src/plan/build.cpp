// build_plan: which inputs are accepted, in what order, which lie inside
// another, what each expands to, and the plan they add up to.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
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
    auto canonical = probes.fs().canonical_folder(target.path);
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
    // Whether a spelling with this key was accepted already for the same
    // item (it passed the rules then). Names that differ only in case are
    // different items in a case-sensitive folder: only their identities tell.
    bool accepted(const Target& target) const {
        auto [from, to] = spellings_.equal_range(path_key(target.path));
        for (auto it = from; it != to; ++it) {
            if (it->second.has_value() != target.probed.ok()) continue;
            if (!target.probed || it->second->same_item(*target.probed)) return true;
        }
        return false;
    }

    // Another spelling of an item accepted before (a stream suffix, an 8.3
    // name) joins that target; the stored spelling wins.
    void accept(Target target) {
        spellings_.emplace(path_key(target.path),
                           target.probed ? std::optional<FileIdentity>(*target.probed) : std::nullopt);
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
    std::unordered_multimap<std::string, std::optional<FileIdentity>> spellings_;
    std::map<ProtectionRules::ItemId, std::size_t> items_;  // -> its target
};

// Takes the given inputs in order: what resolution or the protection rules
// refuse goes to `skipped`, the rest into the table.
std::vector<Target> accept_inputs(const std::vector<PathString>& paths, const ProtectionRules& rules,
                                  ProbeCache& probes, std::vector<Skipped>& skipped) {
    AcceptanceTable table;
    for (const PathString& given : paths) {
        Resolution resolved = resolve_target(given, probes);
        if (!resolved) {
            skipped.push_back(Skipped{given, std::move(resolved).error()});
            continue;
        }
        Target target = name_target(std::move(resolved).value(), probes);
        if (table.accepted(target)) continue;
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

// The planned targets by key, each with its identity.
using PlannedKeys = std::unordered_multimap<std::string, FileIdentity>;

// Whether `key` or a folder above it is among the planned keys. Those keys
// are `key` cut short: only the cuts it lies within are looked up. Under its
// own key only the same item counts: a name that differs in case alone is
// another item in a case-sensitive folder.
bool lies_in_planned(std::string_view key, const os::Result<FileIdentity>& probed, const PlannedKeys& planned) {
    for (std::size_t end = key.size() + 1; end-- > 0;) {
        const std::string_view outer = key.substr(0, end);
        if (!key_within(key, outer)) continue;
        auto [from, to] = planned.equal_range(std::string(outer));
        for (auto it = from; it != to; ++it) {
            if (end < key.size() || !probed || it->second.same_item(*probed)) return true;
        }
    }
    return false;
}

// Whether the names of planned items can go from their folders once their
// content is destroyed: nothing is overwritten that would keep its name.
// Each folder is asked once.
class RemovalCheck {
public:
    explicit RemovalCheck(os::PlanningFs& fs) : fs_(fs) {}

    std::optional<Reason> refusal(const PlanEntry& entry) {
        const auto shown = [&] { return os::to_display(entry.path); };
        if (entry.identity.locked) return Reason::of(ReasonKind::NameLocked, {shown()});
        std::optional<PathString> parent = os::parent_path(entry.path);
        // Without a folder the removal says so itself.
        if (!parent || parent->empty()) return std::nullopt;
        // A folder's entries come one after another: its rights are at hand.
        if (last_ == rights_.end() || last_->first != *parent) {
            auto [at, fresh] = rights_.try_emplace(std::move(*parent));
            if (fresh) at->second = fs_.removal_rights(at->first);
            last_ = at;
        }
        const os::RemovalRights& rights = last_->second;
        if (rights.locked) return Reason::of(ReasonKind::NameLocked, {os::to_display(last_->first)});
        if (rights.refused) return Reason::of(ReasonKind::NameCannotGo, *rights.refused, {shown()});
        if (rights.sticky_keeps(entry.identity)) return Reason::of(ReasonKind::StickyName, {shown()});
        return std::nullopt;
    }

    // The first refusal among the entries.
    std::optional<Reason> refusal(const std::vector<PlanEntry>& entries) {
        for (const PlanEntry& entry : entries) {
            if (auto refused = refusal(entry)) return refused;
        }
        return std::nullopt;
    }

private:
    os::PlanningFs& fs_;
    std::map<PathString, os::RemovalRights> rights_;
    std::map<PathString, os::RemovalRights>::iterator last_ = rights_.end();
};

// The entries of the targets, in processing order. By the time a target is
// reached it is known whether a target around it was planned: then it is part
// of that target; if that target was refused, it is planned on its own.
struct Expansion {
    std::vector<PlanEntry> items;
    std::vector<PlanEntry> folders;
};
Expansion expand_targets(std::vector<Target>& targets, ProbeCache& probes, RemovalCheck& removable, Plan& plan,
                         PlanningWatch* watch) {
    Expansion out;
    PlannedKeys planned_keys;
    for (Target& target : targets) {
        if (watch && !watch->found()) break;
        const std::string key = path_key(target.path);
        if (lies_in_planned(key, target.probed, planned_keys)) continue;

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
            // A file or link the system holds elsewhere (under Wine a Linux
            // link shows as its target) is not the item named.
            os::Result<bool> held = held_at(probes.fs(), target.path);
            if (!held || !*held) {
                Reason refusal = held ? Reason::of(ReasonKind::MountPoint) : Reason::io(held.error());
                plan.skipped.push_back(Skipped{std::move(target.path), std::move(refusal)});
                continue;
            }
            PlanEntry entry{target.path, probed, 0};
            if (auto refusal = removable.refusal(entry)) {
                plan.skipped.push_back(Skipped{std::move(target.path), std::move(*refusal)});
                continue;
            }
            plan.selected.push_back(target.path);
            planned_keys.emplace(key, probed);
            out.items.push_back(PlanEntry{std::move(target.path), probed, 0});
            continue;
        }
        WalkResult walked = walk_folder(probes.fs(), target.path, probed, watch);
        if (walked.stopped) break;
        if (!walked.refusal) walked.refusal = removable.refusal(walked.folders);
        if (!walked.refusal) walked.refusal = removable.refusal(walked.items);
        if (walked.refusal) {
            plan.skipped.push_back(Skipped{std::move(target.path), std::move(*walked.refusal)});
            continue;
        }
        plan.selected.push_back(std::move(target.path));
        planned_keys.emplace(key, probed);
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

// One note per volume and kind, in the order first needed.
void note_once(Plan& plan, os::MediumKind kind, const os::Medium& medium, std::string file_system) {
    for (const os::Medium& m : plan.media)
        if (m.kind == kind && m.volume == medium.volume) return;
    plan.media.push_back({kind, std::move(file_system), medium.volume});
}

// Single files that keep data apart from where their overwrite writes, and
// volumes whose folders keep removed names: noted before the question, and
// their entries counted apart. Inline content and every attribute value
// reach the journal; a run that clears the journal takes them out there,
// elsewhere they stay.
void note_files_and_names(Plan& plan, os::PlanningFs& fs, const std::map<std::uint64_t, os::Medium>& media) {
    for (PlanEntry& entry : plan.entries) {
        const os::Medium& medium = media.at(entry.identity.volume_serial);
        if (!medium.names_kept.empty()) {
            entry.names_may_remain = true;
            note_once(plan, os::MediumKind::NamesKept, medium, medium.names_kept);
        }
        if (entry.identity.kind != EntryKind::File) continue;
        const bool cleared = medium.journal_clearable;
        entry.relies_on_journal_clear = cleared && medium.contents_journalled;
        if (!medium.asks_per_file) continue;
        const os::FileStorage storage = fs.storage(entry.path);
        if (storage.compressed) {
            entry.old_content_may_remain = true;
            note_once(plan, os::MediumKind::Compressed, medium, medium.file_system);
        }
        if (storage.attribute_inode || (storage.attributes && medium.attributes_journalled)) {
            entry.old_content_may_remain = true;
            note_once(plan, os::MediumKind::AttributesKept, medium, "ext4");
        }
        if (storage.inline_data && cleared) entry.relies_on_journal_clear = true;
        if (storage.inline_data && !cleared) {
            entry.old_content_may_remain = true;
            note_once(plan, os::MediumKind::InlineData, medium, "ext4");
        }
    }
}

// The medium each volume's entries were answered with.
template <typename Answers>
std::map<std::uint64_t, os::Medium> answers_of(const Answers& answers) {
    std::map<std::uint64_t, os::Medium> media;
    for (const auto& [volume, answer] : answers) media.emplace(volume, answer.medium);
    return media;
}

// Entries of one volume asked in turn when the first cannot answer (gone in
// a race, out of reach): after this many the volume counts as unknown.
constexpr int MEDIUM_ASKS = 8;

// Asks per volume whether an overwrite there reaches the old bytes, through
// the volume's entries until one answers, and marks the entries of every
// volume where it may not, or where no entry could tell. Files on an overlay
// whose data lies in a lower layer are marked to keep their content.
void note_media(Plan& plan, os::PlanningFs& fs) {
    struct Answer {
        os::Medium medium{os::MediumKind::Unknown, {}, {}};
        int asked = 0;
    };
    std::map<std::uint64_t, Answer> answers;  // by volume
    std::vector<std::uint64_t> order;         // the volumes as the entries first reach them
    for (const PlanEntry& entry : plan.entries) {
        auto [at, fresh] = answers.try_emplace(entry.identity.volume_serial);
        if (fresh) order.push_back(entry.identity.volume_serial);
        Answer& answer = at->second;
        if (answer.medium.kind != os::MediumKind::Unknown || answer.asked == MEDIUM_ASKS) continue;
        ++answer.asked;
        answer.medium = fs.medium(entry.path);
    }
    std::map<std::uint64_t, std::optional<std::size_t>> notes;  // volume -> its note in plan.media
    for (const std::uint64_t volume : order) {
        const Answer& answer = answers.at(volume);
        if (answer.medium.kind == os::MediumKind::InPlace) continue;
        // An overlay or a bind mount shows one volume under several numbers.
        auto same = std::find_if(plan.media.begin(), plan.media.end(), [&](const os::Medium& m) {
            return m.volume == answer.medium.volume && m.kind == answer.medium.kind;
        });
        if (same == plan.media.end()) {
            plan.media.push_back(answer.medium);
            same = plan.media.end() - 1;
        }
        notes[volume] = std::size_t(same - plan.media.begin());
    }
    // Where rewritten attribute values go to new blocks, files that have any keep their old values.
    std::set<std::uint64_t> attributes_noted;  // volumes
    for (PlanEntry& entry : plan.entries) {
        const os::Medium& medium = answers.at(entry.identity.volume_serial).medium;
        if (entry.identity.kind != EntryKind::File || !medium.keeps_attribute_values) continue;
        if (notes.count(entry.identity.volume_serial) != 0 || !fs.holds_attributes(entry.path)) continue;
        entry.old_content_may_remain = true;
        if (attributes_noted.insert(entry.identity.volume_serial).second)
            plan.media.push_back({os::MediumKind::AttributesKept, medium.file_system, medium.volume});
    }
    note_files_and_names(plan, fs, answers_of(answers));
    for (PlanEntry& entry : plan.entries) {
        const auto note = notes.find(entry.identity.volume_serial);
        entry.old_content_may_remain = entry.old_content_may_remain || note != notes.end();
        if (note == notes.end() || entry.identity.kind != EntryKind::File) continue;
        if (plan.media[*note->second].kind == os::MediumKind::Overlay && fs.in_read_only_layer(entry.path)) {
            entry.read_only_layer = true;
            ++plan.read_only_layer;
        }
    }
}

}  // namespace

Plan build_plan(const PlanContext& context, const std::vector<PathString>& paths) {
    Plan plan;
    if (paths.empty()) return plan;
    // Asked between the steps, and for each item the walk finds.
    const auto stopped = [&] { return context.watch != nullptr && context.watch->stopping(); };
    const auto nothing_planned = [] {
        Plan none;
        none.stopped = true;
        return none;
    };

    ProbeCache probes(context.fs);
    const ProtectionRules rules = ProtectionRules::gather(context.protected_locations, probes);
    std::vector<Target> targets = accept_inputs(paths, rules, probes, plan.skipped);
    if (stopped()) return nothing_planned();

    order_outermost_first(targets);
    RemovalCheck removable(context.fs);
    assemble_entries(expand_targets(targets, probes, removable, plan, context.watch), plan);
    if (stopped()) return nothing_planned();
    count_entries(plan);
    note_media(plan, context.fs);
    if (stopped()) return nothing_planned();
    note_unseen_openers(plan, context.fs);
    if (stopped()) return nothing_planned();
    return plan;
}

}  // namespace quelm
