// The folder walk: everything below a folder target, all or nothing.
#include <string>
#include <vector>

#include "plan/plan.h"

namespace quelm {

namespace {

// Whether an item found in a folder of the target `top` lies on another
// volume. A folder does on another device number or as a mount root. Only a
// mount root takes a file elsewhere (a file bind-mounted over the name): an
// overlay shows each file under the device of the layer that holds it, so
// another number alone says nothing where the system tells mount roots.
bool lies_elsewhere(const FileIdentity& item, const FileIdentity& top) {
    if (item.mount_root) return true;
    if (item.kind != EntryKind::Folder && item.mount_root_known) return false;
    return item.volume_serial != top.volume_serial;
}

// An item the system holds under another path than the walk reached it by
// lies elsewhere, as behind a mount point: under Wine a Linux link shows as
// its target, and only its final path tells.
std::optional<Reason> refuse_if_elsewhere(os::PlanningFs& fs, const PathString& path) {
    os::Result<bool> held = held_at(fs, path);
    if (!held) return Reason::of(ReasonKind::ItemError, held.error(), {os::to_display(path)});
    if (!*held) return Reason::of(ReasonKind::OtherVolume, {os::to_display(path)});
    return std::nullopt;
}

}  // namespace

os::Result<bool> held_at(os::PlanningFs& fs, const PathString& path) {
    os::Result<PathString> final_path = fs.final_path(path);
    // The path the system gives names another item, or none (Wine drops
    // trailing dots and blanks from it): where this one is cannot be told.
    if (!final_path && final_path.error().kind == os::ErrorKind::Changed) return false;
    if (!final_path) return final_path.error();
    // Exactly: a link whose target differs only in case is elsewhere too.
    return *final_path == path;
}

WalkResult walk_folder(os::PlanningFs& fs, const PathString& top, const FileIdentity& identity, PlanningWatch* watch,
                       const ProtectionRules* rules) {
    WalkResult result;
    result.folders.push_back(PlanEntry{top, identity, 0});
    // Folders still to be listed, as indices into result.folders; the last found is listed first.
    std::vector<std::size_t> pending{0};
    std::optional<Reason> refusal;
    bool stopped = false;
    // What was read ahead for the walk is let go however it ends.
    struct LetGo {
        os::PlanningFs& fs;
        ~LetGo() { fs.will_list(std::nullopt); }
    } let_go{fs};

    while (!pending.empty() && !refusal && !stopped) {
        const std::size_t index = pending.back();
        pending.pop_back();
        // Copied: result.folders grows while this folder is listed.
        const PathString folder = result.folders[index].path;
        const std::uint64_t depth = result.folders[index].depth + 1;

        if (auto elsewhere = refuse_if_elsewhere(fs, folder)) {
            refusal = std::move(elsewhere);
            break;
        }
        // Listed next unless this folder holds folders itself.
        if (!pending.empty()) fs.will_list(result.folders[pending.back()].path);

        auto failure = fs.list_folder(folder, [&](const PathString& name, auto probed) {
            if (watch && !watch->found()) {
                probed.ignore();  // a stopped walk takes nothing more
                stopped = true;
                return false;
            }
            PathString child = os::join(folder, name);
            if (!probed) {
                refusal = Reason::of(ReasonKind::ItemError, probed.error(), {os::to_display(child)});
                return false;
            }
            // A protected folder inside the target, however it is reached (a
            // mount of it too): the target would take it along.
            if (probed->kind == EntryKind::Folder && rules) {
                if (auto protected_here = rules->check_met(*probed)) {
                    refusal = std::move(protected_here);
                    return false;
                }
            }
            if (lies_elsewhere(*probed, identity)) {
                refusal = Reason::of(ReasonKind::OtherVolume, {os::to_display(child)});
                return false;
            }
            // A file or link is checked where it is found; a folder when it is listed.
            if (probed->kind != EntryKind::Folder) {
                if (auto elsewhere = refuse_if_elsewhere(fs, child)) {
                    refusal = std::move(elsewhere);
                    return false;
                }
            }
            if (probed->kind == EntryKind::Folder) {
                result.folders.push_back(PlanEntry{std::move(child), *probed, depth});
                pending.push_back(result.folders.size() - 1);
            } else {
                // Links are kept as themselves and never listed.
                result.items.push_back(PlanEntry{std::move(child), *probed, depth});
            }
            return true;
        });
        if (refusal || stopped || !failure) continue;
        if (failure->stage == os::ListError::Stage::Open) {
            // Windows says "no file found" for a folder without a name to list;
            // a folder that has gone since its parent was listed is refused.
            if (os::lists_as_empty(*failure)) continue;
            refusal = Reason::of(ReasonKind::NotReadable, failure->error, {os::to_display(folder)});
        } else {
            refusal = Reason::of(ReasonKind::ItemError, failure->error, {os::to_display(folder)});
        }
    }

    if (stopped) return WalkResult{{}, {}, std::nullopt, /*stopped=*/true};
    if (refusal) return WalkResult{{}, {}, std::move(refusal), false};
    return result;
}

}  // namespace quelm
