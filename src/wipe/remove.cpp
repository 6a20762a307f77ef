// Removing one name: three random names in the same folder, then the removal,
// with an identity check before every step.
#include "lang/lang.h"
#include "wipe/texts.h"
#include "wipe/wipe.h"

namespace quelm {

std::optional<std::string> check_identity(const PathString& path, const PlanEntry& entry) {
    os::Result<FileIdentity> probed = probe_identity(path);
    if (!probed) return describe_io_error(probed.error());
    if (!probed->same_item(entry.identity)) return std::string(wipe_text::kChanged.pick());
    return std::nullopt;
}

std::optional<std::string> remove_entry(const PlanEntry& entry, RandomSource& source, bool as_folder) {
    os::FileSystem& fs = os::fs();
    const std::optional<PathString> parent = os::parent_path(entry.path);
    if (!parent) return std::string(wipe_text::kNoParent.pick());

    PathString current = entry.path;
    if (auto reason = check_identity(current, entry)) return reason;

    if (as_folder) {
        bool any = false;
        std::optional<os::ListError> listed = fs.list_folder(current, [&](const PathString&) {
            any = true;
            return false;
        });
        if (listed && listed->stage == os::ListError::Stage::open) return describe_io_error(listed->error);
        if (any || listed) return std::string(wipe_text::kNotEmpty.pick());
    }

    const std::size_t length = random_name_length(entry.path);
    for (int i = 0; i < RENAME_COUNT; ++i) {
        PathString next = os::join(*parent, random_name(source, length));
        // A taken name, a busy object or anything else ends the renaming; the removal goes on.
        if (!fs.rename_no_replace(current, next)) break;
        current = std::move(next);
        if (auto reason = check_identity(current, entry)) return reason;
    }
    if (auto reason = check_identity(current, entry)) return reason;

    if (as_folder) {
        os::Result<void> removed = fs.remove_folder(current);
        if (removed) return std::nullopt;
        if (removed.error().kind == os::ErrorKind::dir_not_empty) return std::string(wipe_text::kNotEmpty.pick());
        return describe_io_error(removed.error());
    }
    if (os::Result<void> removed = fs.remove_name(current); !removed) return describe_io_error(removed.error());
    return std::nullopt;
}

}  // namespace quelm
