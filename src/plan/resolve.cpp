// Path comparison, resolution of given paths and the identity probe.
#include <string>

#include "lang/lang.h"
#include "plan/plan.h"
#include "plan/texts.h"

namespace quelm {

std::string path_key(os::PathView path) { return os::path_key(path); }

bool same_or_within(os::PathView a, os::PathView b) {
    const std::string ka = path_key(a);
    const std::string kb = path_key(b);
    if (ka == kb) return true;
    return kb.size() < ka.size() && ka.compare(0, kb.size(), kb) == 0 && ka[kb.size()] == os::KEY_SEPARATOR;
}

PathString canonical_or_given(const PathString& path) {
    auto canonical = os::planning_fs().canonical_folder(path);
    return canonical ? std::move(canonical).value() : path;
}

os::Result<FileIdentity> probe_identity(const PathString& path) { return os::planning_fs().probe(path); }

Resolution resolve_target(const PathString& given) {
    auto refuse = [](std::string text) { return Resolution{std::nullopt, std::move(text)}; };

    if (!os::final_name(given)) return refuse(std::string(pick(plan_text::NOT_CONCRETE)));

    PathString absolute = given;
    if (!os::is_absolute(given)) {
        auto cwd = os::planning_fs().current_dir();
        if (!cwd) return refuse(format_text(pick(plan_text::NO_WORKING_DIR), {cwd.error().display()}));
        absolute = os::make_absolute(given, *cwd);
    }

    auto name = os::final_name(absolute);
    if (!name) return refuse(std::string(pick(plan_text::NO_FILE_NAME)));
    auto parent = os::parent_path(absolute);
    if (!parent) return refuse(std::string(pick(plan_text::NO_PARENT)));

    // The parent follows links; the name itself is never followed.
    auto canonical = os::planning_fs().canonical_folder(*parent);
    if (!canonical) return refuse(format_text(pick(plan_text::CANNOT_RESOLVE), {canonical.error().display()}));
    // The name as its folder stores it, looked up as the user spelled the path:
    // an 8.3 alias, another case or a trailing dot names the stored entry.
    // A name no entry answers to (missing, or a stream suffix) stays as given.
    if (auto stored = os::planning_fs().stored_name(os::join(*parent, *name))) {
        return Resolution{os::join(*canonical, *stored), {}, true};
    }
    return Resolution{os::join(*canonical, *name), {}, false};
}

}  // namespace quelm
