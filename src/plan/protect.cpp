// The protection rules: locations that are never deleted, whatever is given.
#include <algorithm>
#include <string>

#include "os/protect.h"
#include "plan/plan.h"

namespace quelm {

std::optional<ProtectionRules::ItemId> ProtectionRules::id_of(const os::Result<FileIdentity>& probed) {
    // Some file systems report no item numbers (0): nothing can be told apart by them.
    if (!probed || probed->file_index == 0) return std::nullopt;
    return ItemId{probed->volume_serial, probed->file_index};
}

namespace {

std::optional<PathString> canonical(os::PlanningFs& fs, const PathString& path) {
    auto found = fs.canonical_folder(path);
    if (!found) return std::nullopt;
    return std::move(found).value();
}

}  // namespace

ProtectionRules ProtectionRules::gather(const os::ProtectedLocations& raw, ProbeCache& probes) {
    os::PlanningFs& fs = probes.fs();
    ProtectionRules rules;
    // Every home folder counts alike: the environment's first, then the other accounts'.
    auto add_home = [&rules, &raw, &probes, &fs](const PathString& value) {
        const std::optional<PathString> home_canonical = canonical(fs, value);
        const PathString home = home_canonical.value_or(value);
        rules.home_keys_.push_back(path_key(home));
        // The home folder and every folder above it, by identity, whatever spelling reaches them.
        for (std::optional<PathString> p = home_canonical; p && !p->empty(); p = os::parent_path(*p)) {
            if (auto id = id_of(probes(*p))) rules.home_ids_.push_back(*id);
        }
        for (const std::string& name : raw.standard_names) {
            // A standard folder that is itself a link protects where it leads, not the link.
            const PathString given = os::join(home, os::from_utf8(name));
            const std::optional<PathString> standard = canonical(fs, given);
            std::optional<ItemId> id = standard ? id_of(probes(*standard)) : std::nullopt;
            rules.standard_.push_back({path_key(standard.value_or(given)), id, name});
        }
    };
    // An empty value would protect paths built on nothing; it counts as unset.
    if (raw.home && !raw.home->empty()) add_home(*raw.home);
    for (const PathString& other : raw.other_homes) {
        if (!other.empty()) add_home(other);
    }
    // The desktop's own names for them (Dokumente, Bilder), and where they were moved to.
    for (const os::NamedFolder& folder : raw.desktop_folders) {
        if (folder.path.empty()) continue;
        const std::optional<PathString> found = canonical(fs, folder.path);
        std::optional<ItemId> id = found ? id_of(probes(*found)) : std::nullopt;
        rules.standard_.push_back({path_key(found.value_or(folder.path)), id, folder.name});
    }
    // Both the value as given and its canonical form protect.
    auto add_both = [&probes, &fs](std::vector<std::string>& keys, std::vector<ItemId>& ids, const PathString& value) {
        if (value.empty()) return;
        const std::optional<PathString> canonical_value = canonical(fs, value);
        keys.push_back(path_key(value));
        keys.push_back(path_key(canonical_value.value_or(value)));
        if (!canonical_value) return;
        if (auto id = id_of(probes(*canonical_value))) ids.push_back(*id);
    };
    for (const PathString& area : raw.system_areas) add_both(rules.area_keys_, rules.area_ids_, area);
    for (const PathString& folder : raw.system_folders) add_both(rules.folder_keys_, rules.folder_ids_, folder);
    return rules;
}

namespace {

template <class T>
bool contains(const std::vector<T>& list, const std::optional<T>& item) {
    return item && std::find(list.begin(), list.end(), *item) != list.end();
}

}  // namespace

bool ProtectionRules::within_area_by_identity(const PathString& folder, ProbeCache& probes) const {
    if (area_ids_.empty()) return false;
    for (std::optional<PathString> p = folder; p && !p->empty(); p = os::parent_path(*p)) {
        if (contains(area_ids_, id_of(probes(*p)))) return true;
    }
    return false;
}

std::optional<Reason> ProtectionRules::check(const PathString& target, ProbeCache& probes) const {
    return check(target, probes(target), probes);
}

std::optional<Reason> ProtectionRules::check(const PathString& target, const os::Result<FileIdentity>& probed,
                                             ProbeCache& probes) const {
    auto parent = os::parent_path(target);
    if (!parent) return Reason::of(ReasonKind::Root);
    if (parent->empty()) return Reason::of(ReasonKind::InvalidPath);

    const std::string key = path_key(target);
    // A link is compared as itself: its own identity is never a protected folder's.
    const std::optional<ItemId> id = id_of(probed);
    const bool above_a_home = std::any_of(home_keys_.begin(), home_keys_.end(),
                                          [&key](const std::string& home) { return key_within(home, key); });
    if (above_a_home || contains(home_ids_, id)) return Reason::of(ReasonKind::Home);
    // Two standard folders may be one folder (Wine points several at the
    // same place): the refusal names the one the user gave, where it is among them.
    const Standard* matched = nullptr;
    const std::string given_name = path_key(os::final_name(target).value_or(PathString()));
    for (const Standard& standard : standard_) {
        if (key != standard.key && !(id && standard.id == id)) continue;
        if (matched == nullptr || path_key(os::from_utf8(standard.name)) == given_name) matched = &standard;
    }
    if (matched != nullptr) return Reason::of(ReasonKind::Standard, {matched->name});
    for (const std::string& area : area_keys_) {
        if (key_within(key, area)) return Reason::of(ReasonKind::SystemArea);
    }
    if (contains(area_ids_, id) || within_area_by_identity(*parent, probes)) return Reason::of(ReasonKind::SystemArea);
    for (const std::string& folder : folder_keys_) {
        if (key == folder) return Reason::of(ReasonKind::SystemFolder);
    }
    if (contains(folder_ids_, id)) return Reason::of(ReasonKind::SystemFolder);
    return std::nullopt;
}

std::optional<Reason> ProtectionRules::check_mount_point(const PathString& target, const FileIdentity& identity,
                                                         ProbeCache& probes) {
    // Bind mounts sit on the same device as their parent; the system marks them itself.
    // A bind-mounted file holds another file's data, so it is refused like a folder.
    if (identity.mount_root) return Reason::of(ReasonKind::MountPoint);
    if (identity.kind != EntryKind::Folder) return std::nullopt;
    auto parent = os::parent_path(target);
    if (!parent) return std::nullopt;
    const os::Result<FileIdentity>& parent_identity = probes(*parent);
    if (!parent_identity) return std::nullopt;
    if (parent_identity->volume_serial != identity.volume_serial) return Reason::of(ReasonKind::MountPoint);
    return std::nullopt;
}

}  // namespace quelm
