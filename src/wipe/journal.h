#pragma once
// The journals of the volumes a run reaches. A folder removed right after its
// names were changed is freed before its journalled blocks reach their home
// location, so its home blocks keep every original name, and the journal
// keeps copies of those blocks (on a data=journal mount, of file content too).
// Where the system lets us, the journal of each such volume is checkpointed
// before a removed folder whose names changed since the last checkpoint, and
// checkpointed and zeroed once when the run ends (a stopped run too).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "os/journal.h"
#include "plan/plan.h"

namespace quelm {

// What became of the journal of one volume in a run.
struct JournalNote {
    enum class Kind : std::uint8_t {
        Cleared,      // checkpointed before the folders' removals where needed, and zeroed at the end
        NeedsRoot,    // the process lacks the capability
        Unsupported,  // the system has no such call
        Failed,       // a checkpoint failed: `error`
        NamesRemain,  // no journal to clear; removed names may stay in the file system's metadata
    };
    Kind kind = Kind::Cleared;
    PathString volume;  // its mount point
    std::optional<os::OsError> error;
    // Failed: the deleted entries whose content or attribute values only this
    // clear would have taken out of the journal; their old content may remain.
    std::uint64_t content_kept = 0;
};

inline constexpr BiText JOURNAL_CLEARED{"names and journal copies cleared on {volume}",
                                        "Namen und Journalkopien auf {volume} gel\u00f6scht"};
inline constexpr BiText JOURNAL_NEEDS_ROOT{
    "deleted names and attribute values may remain in the journal of {volume}: run as root to clear them",
    "gel\u00f6schte Namen und Attributwerte k\u00f6nnen im Journal von {volume} verbleiben: als root ausf\u00fchren, "
    "um sie zu entfernen"};
inline constexpr BiText JOURNAL_UNSUPPORTED{
    "deleted names may remain in the journal of {volume}: this system cannot clear it",
    "gel\u00f6schte Namen k\u00f6nnen im Journal von {volume} verbleiben: dieses System kann es nicht leeren"};
inline constexpr BiText JOURNAL_NAMES_REMAIN{
    "deleted names may remain in the metadata of {volume}",
    "gel\u00f6schte Namen k\u00f6nnen in den Metadaten von {volume} verbleiben"};
// The report's line for the entries a failed clear leaves in the journal; {count}, {volume}.
inline constexpr BiText JOURNAL_CONTENT_KEPT{
    "{count} entries deleted, but their old content may remain in the journal of {volume}, which could not be "
    "cleared.",
    "{count} Eintr\u00e4ge gel\u00f6scht, ihr alter Inhalt kann aber im Journal von {volume} verbleiben, das nicht "
    "geleert werden konnte."};
inline constexpr BiText JOURNAL_FAILED{"the journal of {volume} could not be cleared: {error}",
                                       "das Journal von {volume} konnte nicht geleert werden: {error}"};

// The note's line in the current language, or in `lang`.
std::string journal_line(const JournalNote& note);
std::string journal_line(const JournalNote& note, Lang lang);

// Follows a run entry by entry and clears the journals it may.
class JournalSweep {
public:
    // `journals` null: the run leaves every journal alone.
    explicit JournalSweep(os::JournalDisk* journals) : journals_(journals) {}
    ~JournalSweep();
    JournalSweep(const JournalSweep&) = delete;
    JournalSweep& operator=(const JournalSweep&) = delete;

    // Before the entry's steps: asks about its volume on first sight, and
    // checkpoints before a folder whose names changed since the last checkpoint.
    void before(const PlanEntry& entry);
    // After the entry's steps, whatever came of them: its folder's names
    // changed. `relies`: the entry was counted as securely deleted on the
    // promise that this clear takes its content or attribute values out of the journal.
    void after(const PlanEntry& entry, bool relies = false);
    // At the end of the run: zeroes each clearable journal and lets go of
    // them. One note per volume with a journal, in the order reached.
    std::vector<JournalNote> finish();

private:
    struct Volume {
        std::uint64_t serial = 0;
        os::JournalVolume journal;
        std::set<std::string> changed;    // path keys of folders changed since the last checkpoint
        std::optional<os::OsError> error;  // of the first checkpoint that failed
        std::uint64_t relying = 0;         // entries counted on the clear
    };
    Volume* volume_of(const PlanEntry& entry);
    void checkpoint(Volume& volume, bool zero_out);

    os::JournalDisk* journals_;
    std::vector<Volume> volumes_;  // in the order reached
};

}  // namespace quelm
