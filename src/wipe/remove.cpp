// Removing one name: three random names in the same folder, then the removal,
// with an identity check before every step. Every step goes through the
// entry's folder, opened once.
#include "lang/lang.h"
#include "wipe/texts.h"
#include "wipe/wipe.h"

namespace quelm {

std::string reason_for(const os::OsError& error) {
    if (error.kind == os::ErrorKind::Changed) return std::string(wipe_text::CHANGED.pick());
    if (error.kind == os::ErrorKind::InUse) return format_text(wipe_text::IN_USE.pick(), {describe_io_error(error)});
    return describe_io_error(error);
}

std::variant<EntryFolder, std::string> EntryFolder::open(const PathString& path) {
    const std::optional<PathString> parent = os::parent_path(path);
    const std::optional<PathString> name = os::final_name(path);
    if (!parent || !name) return std::string(wipe_text::NO_PARENT.pick());
    os::Result<os::Folder> folder = os::disk().open_folder(*parent);
    if (!folder) return reason_for(folder.error());
    return EntryFolder(std::move(*folder), *name);
}

EntryFolder::EntryFolder(EntryFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, os::Folder{})), name_(std::move(other.name_)) {}

EntryFolder::~EntryFolder() {
    if (folder_.handle != os::NO_FILE || !folder_.path.empty()) os::disk().close_folder(folder_);
}

std::optional<std::string> check_identity(const os::Folder& folder, const PathString& name, const PlanEntry& entry) {
    os::Result<FileIdentity> probed = os::disk().probe_at(folder, name);
    if (!probed) return reason_for(probed.error());
    if (!probed->same_item(entry.identity)) return std::string(wipe_text::CHANGED.pick());
    return std::nullopt;
}

std::optional<std::string> check_identity(const PathString& path, const PlanEntry& entry) {
    auto place = EntryFolder::open(path);
    if (auto* reason = std::get_if<std::string>(&place)) return std::move(*reason);
    const EntryFolder& at = std::get<EntryFolder>(place);
    return check_identity(at.folder(), at.name(), entry);
}

// A removal that the system reported done may leave the name: Windows keeps
// it until the last handle closes, and under Wine a mount is not removed at
// all. Only a name no longer answering with the item counts.
namespace {
std::optional<std::string> still_present(const os::Folder& folder, const PathString& name, const PlanEntry& entry) {
    os::Result<FileIdentity> again = os::disk().probe_at(folder, name);
    if (again && again->same_item(entry.identity)) return std::string(wipe_text::STILL_PRESENT.pick());
    return std::nullopt;
}
}  // namespace

std::optional<std::string> remove_entry(const PlanEntry& entry, RandomSource& source, bool as_folder) {
    auto place = EntryFolder::open(entry.path);
    if (auto* reason = std::get_if<std::string>(&place)) return std::move(*reason);
    return remove_entry(std::get<EntryFolder>(place), entry, source, as_folder);
}

std::optional<std::string> remove_entry(const EntryFolder& place, const PlanEntry& entry, RandomSource& source,
                                        bool as_folder) {
    os::DiskInterface& fs = os::disk();
    const os::Folder& folder = place.folder();
    PathString current = place.name();
    if (auto reason = check_identity(folder, current, entry)) return reason;

    if (as_folder) {
        os::Result<bool> holds = fs.holds_anything(folder, current);
        if (!holds) return reason_for(holds.error());
        if (*holds) return std::string(wipe_text::NOT_EMPTY.pick());
    }

    // An object whose removal failed after its renames can only be found under
    // its random name: the reason says which. (A failed identity check says
    // nothing of where the object went, so it names nothing.)
    auto left_as = [&](std::string reason) {
        if (current == place.name()) return reason;
        return format_text(wipe_text::LEFT_AS.pick(), {reason, os::to_display(current)});
    };
    const std::size_t length = random_name_length(entry.path);
    for (int i = 0; i < RENAME_COUNT; ++i) {
        PathString next = random_name(source, length);
        // A taken name, a busy object or anything else ends the renaming; the removal goes on.
        if (!fs.rename_no_replace(folder, current, next, entry.identity)) break;
        current = std::move(next);
        if (auto reason = check_identity(folder, current, entry)) return reason;
    }
    if (auto reason = check_identity(folder, current, entry)) return reason;

    const os::Result<void> removed =
        as_folder ? fs.remove_folder(folder, current, entry.identity) : fs.remove_name(folder, current, entry.identity);
    if (removed) {
        if (auto reason = still_present(folder, current, entry)) return left_as(std::move(*reason));
        return std::nullopt;
    }
    if (removed.error().kind == os::ErrorKind::DirNotEmpty) return left_as(std::string(wipe_text::NOT_EMPTY.pick()));
    return left_as(reason_for(removed.error()));
}

}  // namespace quelm
