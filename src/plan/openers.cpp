#include "plan/openers.h"

#include <algorithm>
#include <set>

namespace quelm {

void note_unseen_openers(Plan& plan, os::PlanningFs& fs) {
    // Whether a lease can be had depends on each file's owner too: a volume is
    // settled only once it has a note.
    std::set<std::uint64_t> noted;
    for (const PlanEntry& entry : plan.entries) {
        if (entry.identity.kind != EntryKind::File || entry.identity.link_count > 1) continue;
        if (noted.count(entry.identity.volume_serial) != 0) continue;
        std::optional<PathString> volume = fs.openers_unseen(entry.path, entry.identity);
        if (!volume) continue;
        noted.insert(entry.identity.volume_serial);
        if (std::find(plan.openers_unseen.begin(), plan.openers_unseen.end(), *volume) == plan.openers_unseen.end())
            plan.openers_unseen.push_back(std::move(*volume));
    }
}

std::string unseen_openers_note(const PathString& volume) {
    return format_text(
        pick({"\u26a0 {volume}: no lease can be had there and not every program's open files can be looked at "
              "\u2013 a file that another program has open would not be recognised as in use.",
              "\u26a0 {volume}: dort l\u00e4sst sich keine Lease setzen und nicht bei jedem Programm ist einsehbar, "
              "welche Dateien es ge\u00f6ffnet hat \u2013 eine Datei, die ein anderes Programm ge\u00f6ffnet hat, "
              "w\u00fcrde nicht als belegt erkannt."}),
        {os::to_display(volume)});
}

}  // namespace quelm
