// Removing one name: three random names in the same folder, then the removal,
// with an identity check before every step. Every step goes through the
// entry's folder, opened once.
#include "wipe/wipe.h"

namespace quelm {

Reason reason_for(const os::OsError& error) {
    if (error.kind == os::ErrorKind::Changed) return Reason::of(ReasonKind::Changed);
    if (error.kind == os::ErrorKind::InUse) return Reason::of(ReasonKind::InUse, error);
    return Reason::io(error);
}

os::Result<EntryFolder, Reason> EntryFolder::open(os::NameDisk& names, const PathString& path) {
    const std::optional<PathString> parent = os::parent_path(path);
    const std::optional<PathString> name = os::final_name(path);
    if (!parent || !name) return Reason::of(ReasonKind::NoEntryFolder);
    os::Result<os::Folder> folder = names.open_folder(*parent);
    if (!folder) return reason_for(folder.error());
    return EntryFolder(names, std::move(*folder), *name);
}

EntryFolder::EntryFolder(EntryFolder&& other) noexcept
    : names_(other.names_), folder_(std::exchange(other.folder_, os::Folder{})), name_(std::move(other.name_)) {}

EntryFolder::~EntryFolder() {
    if (folder_.handle != os::NO_FILE || !folder_.path.empty()) names_->close_folder(folder_);
}

Step check_identity(os::NameDisk& names, const os::Folder& folder, const PathString& name, const PlanEntry& entry) {
    os::Result<FileIdentity> probed = names.probe_at(folder, name);
    if (!probed) return reason_for(probed.error());
    if (!probed->same_item(entry.identity)) return Reason::of(ReasonKind::Changed);
    return os::ok();
}

Step check_identity(os::NameDisk& names, const PathString& path, const PlanEntry& entry) {
    auto place = EntryFolder::open(names, path);
    if (!place) return std::move(place).error();
    return check_identity(names, place->folder(), place->name(), entry);
}

// A removal that the system reported done may leave the name: Windows keeps
// it until the last handle closes, and under Wine a mount is not removed at
// all. Only a name no longer answering with the item counts.
namespace {
bool still_present(os::NameDisk& names, const os::Folder& folder, const PathString& name, const PlanEntry& entry) {
    os::Result<FileIdentity> again = names.probe_at(folder, name);
    return again && again->same_item(entry.identity);
}
}  // namespace

Step remove_entry(const WipeContext& context, const PlanEntry& entry, bool as_folder) {
    auto place = EntryFolder::open(context.disk.names, entry.path);
    if (!place) return std::move(place).error();
    return remove_entry(context, *place, entry, as_folder);
}

Step remove_entry(const WipeContext& context, const EntryFolder& place, const PlanEntry& entry, bool as_folder,
                  bool renames) {
    os::NameDisk& names = context.disk.names;
    const os::Folder& folder = place.folder();
    PathString current = place.name();
    if (auto checked = check_identity(names, folder, current, entry); !checked) return checked;

    if (as_folder) {
        os::Result<bool> holds = names.holds_anything(folder, current);
        if (!holds) return reason_for(holds.error());
        if (*holds) return Reason::of(ReasonKind::NotEmpty);
    }

    // An object whose removal failed after its renames can only be found under
    // its random name: the reason says which. (A failed identity check says
    // nothing of where the object went, so it names nothing.)
    auto left_as = [&](Reason reason) {
        if (current != place.name()) reason.left_as = os::to_display(current);
        return reason;
    };
    const std::size_t length = random_name_length(entry.path);
    for (int i = 0; renames && i < RENAME_COUNT; ++i) {
        PathString next = random_name(context.random, length);
        // A taken name, a busy object or anything else ends the renaming; the removal goes on.
        if (!names.rename_no_replace(folder, current, next, entry.identity)) break;
        current = std::move(next);
        if (auto checked = check_identity(names, folder, current, entry); !checked) return checked;
    }
    if (auto checked = check_identity(names, folder, current, entry); !checked) return checked;

    const os::Result<void> removed = as_folder ? names.remove_folder(folder, current, entry.identity)
                                               : names.remove_name(folder, current, entry.identity);
    if (removed) {
        if (still_present(names, folder, current, entry)) return left_as(Reason::of(ReasonKind::StillPresent));
        return os::ok();
    }
    if (removed.error().kind == os::ErrorKind::DirNotEmpty) return left_as(Reason::of(ReasonKind::NotEmpty));
    return left_as(reason_for(removed.error()));
}

}  // namespace quelm
