// Path comparison, resolution of given paths and the identity probe.
#include <string>

#include "plan/plan.h"

namespace quelm {

std::string path_key(os::PathView path) { return os::path_key(path); }

bool key_within(std::string_view key, std::string_view outer) {
    return key.starts_with(outer) && (key.size() == outer.size() || key[outer.size()] == os::KEY_SEPARATOR);
}

bool same_or_within(os::PathView a, os::PathView b) { return key_within(path_key(a), path_key(b)); }

os::Result<FileIdentity> probe_identity(const PathString& path) { return os::planning_fs().probe(path); }

const os::Result<FileIdentity>& ProbeCache::operator()(const PathString& path) {
    const std::string key = path_key(path);
    auto seen = probes_.find(key);
    if (seen == probes_.end()) seen = probes_.emplace(key, probe_identity(path)).first;
    return seen->second;
}

bool ends_in_concrete_name(const PathString& given) { return os::final_name(given).has_value(); }

os::Result<PathString> absolute_path(const PathString& given) {
    if (os::is_absolute(given)) return given;
    auto cwd = os::planning_fs().current_dir();
    if (!cwd) return cwd.error();
    PathString absolute = os::make_absolute(given, *cwd);
    if (os::is_absolute(absolute)) return absolute;
    // C:foo: the system keeps a current folder per drive, which "C:" names.
    os::PathParts parts = os::parse_path(absolute);
    auto drive = os::planning_fs().canonical_folder(parts.prefix);
    if (!drive) return drive.error();
    PathString rest;
    for (const PathString& name : parts.names) rest = rest.empty() ? name : os::join(rest, name);
    return os::make_absolute(rest, *drive);
}

Resolution resolve_target(const PathString& given,
                          const std::function<os::Result<FileIdentity>(const PathString&)>& probe) {
    if (!ends_in_concrete_name(given)) return Reason::of(ReasonKind::NotConcrete);

    PathString absolute = given;
    if (!os::is_absolute(given)) {
        auto cwd = os::planning_fs().current_dir();
        if (!cwd) return Reason::of(ReasonKind::NoWorkingDir, cwd.error());
        absolute = os::make_absolute(given, *cwd);
    }

    auto name = os::final_name(absolute);
    if (!name) return Reason::of(ReasonKind::NoFileName);
    auto parent = os::parent_path(absolute);
    if (!parent) return Reason::of(ReasonKind::NoParent);

    // The parent follows links; the name itself is never followed.
    auto canonical = os::planning_fs().canonical_folder(*parent);
    if (!canonical) return Reason::of(ReasonKind::CannotResolve, canonical.error());
    // The name is looked up in the canonical folder, which is verbatim on
    // Windows: there a device name (nul.txt, COM1.log) is the file of that
    // name, never the device, and only a Win32 spelling loses trailing dots.
    const PathString lookup = os::lookup_name(absolute).value_or(*name);
    PathString reached = os::join(*canonical, lookup);
    // The name as its folder stores it (an 8.3 alias, another case), taken
    // only when it names the item the spelling reaches: a missing name or a
    // stream suffix stays as given.
    auto stored = os::planning_fs().stored_name(reached);
    if (!stored) return Resolved{std::move(reached), false};
    if (*stored == lookup) return Resolved{std::move(reached), true};
    PathString named = os::join(*canonical, *stored);
    auto reached_id = probe(reached);
    auto named_id = probe(named);
    if (reached_id && named_id && reached_id->same_item(*named_id)) return Resolved{std::move(named), true};
    return Resolved{std::move(reached), false};
}

}  // namespace quelm
