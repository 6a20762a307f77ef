// What both backends do the same way over their own small pieces.
#include "os/backend.h"
#include "os/fs.h"

#include <optional>

namespace quelm::os {

// The parents first, only where the folder itself cannot be made for want of one.
Result<void> make_folders(const PathString& path) {
    Result<void> made = create_folder(path);
    if (made || made.error().kind != ErrorKind::NotFound) return made;
    const std::optional<PathString> parent = parent_path(path);
    if (!parent || parent->empty() || *parent == path || !final_name(*parent)) return made;
    if (Result<void> above = make_folders(*parent); !above) return above;
    return create_folder(path);
}

Medium medium_from_facts(const VolumeFacts& facts) {
    Medium medium;
    if (facts.file_system == "ReFS") {
        medium = {MediumKind::CopyOnWrite, "ReFS", {}};
    } else if (facts.compressed) {
        medium.kind = MediumKind::Compressed;
    } else if (facts.seek_penalty ? !*facts.seek_penalty : facts.trim.value_or(false)) {
        medium.kind = MediumKind::SolidState;
    }
    if (medium.kind != MediumKind::InPlace) medium.volume = facts.volume;
    return medium;
}

}  // namespace quelm::os
