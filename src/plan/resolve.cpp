// Path comparison, resolution of given paths and the identity probe.
#include <string>

#include "plan/plan.h"

namespace quelm {

std::string path_key(os::PathView path) { return os::path_key(path); }

bool key_within(std::string_view key, std::string_view outer) {
    return key.starts_with(outer) && (key.size() == outer.size() || key[outer.size()] == os::KEY_SEPARATOR);
}

bool same_or_within(os::PathView a, os::PathView b) { return key_within(path_key(a), path_key(b)); }

os::Result<FileIdentity> probe_identity(os::PlanningFs& fs, const PathString& path) { return fs.probe(path); }

// By the path exactly: two names that differ in case alone may be two items.
const os::Result<FileIdentity>& ProbeCache::operator()(const PathString& path) {
    auto seen = probes_.find(path);
    if (seen == probes_.end()) seen = probes_.emplace(path, probe_identity(fs_, path)).first;
    return seen->second;
}

bool ends_in_concrete_name(const PathString& given) { return os::final_name(given).has_value(); }

os::Result<PathString> absolute_path(os::PlanningFs& fs, const PathString& given) {
    if (os::is_absolute(given)) return given;
    auto cwd = fs.current_dir();
    if (!cwd) return cwd.error();
    PathString absolute = os::make_absolute(given, *cwd);
    if (os::is_absolute(absolute)) return absolute;
    // C:foo: the system keeps a current folder per drive, which "C:" names.
    os::PathParts parts = os::parse_path(absolute);
    auto drive = fs.canonical_folder(parts.prefix);
    if (!drive) return drive.error();
    PathString rest;
    for (const PathString& name : parts.names) rest = rest.empty() ? name : os::join(rest, name);
    return os::make_absolute(rest, *drive);
}

Resolution resolve_target(const PathString& given, ProbeCache& probes) {
    if (!ends_in_concrete_name(given)) return Reason::of(ReasonKind::NotConcrete);
    os::PlanningFs& fs = probes.fs();

    PathString absolute = given;
    if (!os::is_absolute(given)) {
        auto cwd = fs.current_dir();
        if (!cwd) return Reason::of(ReasonKind::NoWorkingDir, cwd.error());
        absolute = os::make_absolute(given, *cwd);
    }

    auto name = os::final_name(absolute);
    if (!name) return Reason::of(ReasonKind::NoFileName);
    auto parent = os::parent_path(absolute);
    if (!parent) return Reason::of(ReasonKind::NoParent);

    // The parent follows links; the name itself is never followed.
    auto canonical = fs.canonical_folder(*parent);
    if (!canonical) return Reason::of(ReasonKind::CannotResolve, canonical.error());
    // The name is looked up in the canonical folder, which is verbatim on
    // Windows: there a device name (nul.txt, COM1.log) is the file of that
    // name, never the device, and only a Win32 spelling loses trailing dots.
    const PathString lookup = os::lookup_name(absolute).value_or(*name);
    PathString reached = os::join(*canonical, lookup);
    // The name as its folder stores it (an 8.3 alias, another case), taken
    // only when it names the item the spelling reaches: a missing name or a
    // stream suffix stays as given.
    auto stored = fs.stored_name(reached);
    if (!stored) return Resolved{std::move(reached), false};
    if (*stored == lookup) return Resolved{std::move(reached), true};
    PathString named = os::join(*canonical, *stored);
    const os::Result<FileIdentity>& reached_id = probes(reached);
    const os::Result<FileIdentity>& named_id = probes(named);
    if (reached_id && named_id && reached_id->same_item(*named_id)) return Resolved{std::move(named), true};
    return Resolved{std::move(reached), false};
}

}  // namespace quelm
