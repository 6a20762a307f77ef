#pragma once
// What the review and the report say about media that may keep old content.

#include <string>

#include "lang/lang.h"
#include "os/fs.h"

namespace quelm {

// The note on one volume, in the current language.
std::string medium_note(const os::Medium& medium);

// The report's line for the entries deleted on such volumes; {count}.
inline constexpr BiText DELETED_OLD_CONTENT_MAY_REMAIN{
    "{count} entries deleted, but their old content may remain on the medium (see the note above).",
    "{count} Eintr\u00e4ge gel\u00f6scht, ihr alter Inhalt kann aber auf dem Datentr\u00e4ger verbleiben (siehe Hinweis "
    "oben)."};

// A file whose content lies in a read-only layer, in the plan and the report; {path}.
inline constexpr BiText READ_ONLY_LAYER{
    "  {path}: content lies in a read-only layer and cannot be overwritten \u2013 name removed",
    "  {path}: Inhalt liegt in einer schreibgesch\u00fctzten Schicht und kann nicht \u00fcberschrieben werden \u2013 "
    "Name entfernt"};
// The same for many files at once; {count}.
inline constexpr BiText READ_ONLY_LAYER_COUNT{
    "{count} file(s): content lies in a read-only layer and cannot be overwritten \u2013 name removed",
    "{count} Datei(en): Inhalt liegt in einer schreibgesch\u00fctzten Schicht und kann nicht \u00fcberschrieben "
    "werden \u2013 Name entfernt"};

}  // namespace quelm
