// The protection rules: locations that are never deleted, whatever is given.
#include <string>

#include "lang/lang.h"
#include "os/protect.h"
#include "plan/plan.h"
#include "plan/texts.h"

namespace quelm {

ProtectionRules ProtectionRules::gather() {
    os::ProtectedLocations raw = os::protected_locations();
    ProtectionRules rules;
    // An empty value would protect paths built on nothing; it counts as unset.
    if (raw.home && !raw.home->empty()) {
        const PathString home = canonical_or_given(*raw.home);
        rules.home_key_ = path_key(home);
        for (const std::string& name : raw.standard_names) {
            // A standard folder that is itself a link protects where it leads, not the link.
            rules.standard_.push_back({path_key(canonical_or_given(os::join(home, os::from_utf8(name)))), name});
        }
    }
    // Both the value as given and its canonical form protect.
    auto add_both = [](std::vector<std::string>& keys, const PathString& value) {
        if (value.empty()) return;
        keys.push_back(path_key(value));
        keys.push_back(path_key(canonical_or_given(value)));
    };
    for (const PathString& area : raw.system_areas) add_both(rules.area_keys_, area);
    for (const PathString& folder : raw.system_folders) add_both(rules.folder_keys_, folder);
    return rules;
}

namespace {

bool key_within(const std::string& key, const std::string& outer) {
    if (key == outer) return true;
    return outer.size() < key.size() && key.compare(0, outer.size(), outer) == 0 &&
           key[outer.size()] == os::kKeySeparator;
}

}  // namespace

std::optional<std::string> ProtectionRules::check(const PathString& target) const {
    auto parent = os::parent_path(target);
    if (!parent) return std::string(pick(plan_text::kRoot));
    if (parent->empty()) return std::string(pick(plan_text::kInvalidPath));

    const std::string key = path_key(target);
    if (home_key_ && key_within(*home_key_, key)) return std::string(pick(plan_text::kHome));
    for (const Standard& standard : standard_) {
        if (key == standard.key) return format_text(pick(plan_text::kStandard), {standard.name});
    }
    for (const std::string& area : area_keys_) {
        if (key_within(key, area)) return std::string(pick(plan_text::kSystemArea));
    }
    for (const std::string& folder : folder_keys_) {
        if (key == folder) return std::string(pick(plan_text::kSystemFolder));
    }
    return std::nullopt;
}

std::optional<std::string> check_mount_point(const PathString& target, const FileIdentity& identity) {
    if (identity.kind != EntryKind::Folder) return std::nullopt;
    // Bind mounts sit on the same device as their parent; the system marks them itself.
    if (identity.mount_root) return std::string(pick(plan_text::kMountPoint));
    auto parent = os::parent_path(target);
    if (!parent) return std::nullopt;
    auto parent_identity = probe_identity(*parent);
    if (!parent_identity) return std::nullopt;
    if (parent_identity->volume_serial != identity.volume_serial) return std::string(pick(plan_text::kMountPoint));
    return std::nullopt;
}

}  // namespace quelm
