// build_plan: acceptance, order, nesting, expansion and assembly.
#include <algorithm>
#include <string>
#include <unordered_set>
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

Plan build_plan(const std::vector<PathString>& paths) {
    Plan plan;
    if (paths.empty()) return plan;

    // A. Acceptance.
    const ProtectionRules rules = ProtectionRules::gather();
    std::vector<PathString> accepted;
    std::unordered_set<std::string> accepted_keys;
    for (const PathString& given : paths) {
        Resolution resolved = resolve_target(given);
        if (!resolved.path) {
            plan.skipped.push_back(Skipped{given, std::move(resolved.refusal)});
            continue;
        }
        if (auto refusal = rules.check(*resolved.path)) {
            plan.skipped.push_back(Skipped{std::move(*resolved.path), std::move(*refusal)});
            continue;
        }
        if (accepted_keys.insert(path_key(*resolved.path)).second) accepted.push_back(std::move(*resolved.path));
    }

    // B. Fewest components first, input order among equals.
    std::vector<std::pair<std::size_t, PathString>> ordered;
    ordered.reserve(accepted.size());
    for (PathString& target : accepted) ordered.emplace_back(os::component_count(target), std::move(target));
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // C. Nesting: a folder always comes before what lies inside it. Same test
    // as same_or_within, by looking up every leading part of the key.
    std::vector<PathString> kept;
    std::unordered_set<std::string> kept_keys;
    for (auto& [count, target] : ordered) {
        const std::string key = path_key(target);
        bool nested = kept_keys.count(key) != 0;
        for (std::size_t i = 0; i < key.size() && !nested; ++i) {
            if (key[i] == os::kKeySeparator && kept_keys.count(key.substr(0, i)) != 0) nested = true;
        }
        if (nested) continue;
        kept_keys.insert(key);
        kept.push_back(std::move(target));
    }

    // D. Expansion.
    std::vector<PlanEntry> items;
    std::vector<PlanEntry> folders;
    for (PathString& target : kept) {
        auto probed = probe_identity(target);
        if (!probed) {
            plan.skipped.push_back(Skipped{std::move(target), describe_io_error(probed.error())});
            continue;
        }
        if (probed->kind != EntryKind::Folder) {
            plan.selected.push_back(target);
            items.push_back(PlanEntry{std::move(target), *probed, 0});
            continue;
        }
        if (auto refusal = check_mount_point(target, *probed)) {
            plan.skipped.push_back(Skipped{std::move(target), std::move(*refusal)});
            continue;
        }
        WalkResult walked = walk_folder(target, *probed);
        if (walked.refusal) {
            plan.skipped.push_back(Skipped{std::move(target), std::move(*walked.refusal)});
            continue;
        }
        plan.selected.push_back(std::move(target));
        append(items, std::move(walked.items));
        append(folders, std::move(walked.folders));
    }

    // E. Assembly: everything else first, then folders deepest first.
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
