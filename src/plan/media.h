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

}  // namespace quelm
