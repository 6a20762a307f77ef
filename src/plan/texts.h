#pragma once
// The planner's refusal texts.

#include "lang/lang.h"

namespace quelm::plan_text {

// Resolution of a given path.
inline constexpr BiText NOT_CONCRETE{"path must end in a concrete name (not '/', '.', '..')",
                                     "Pfad muss auf einen konkreten Namen enden (kein '/', '.', '..')"};
inline constexpr BiText NO_WORKING_DIR{"unknown working directory: {error}", "Arbeitsverzeichnis unbekannt: {error}"};
inline constexpr BiText NO_FILE_NAME{"no file name", "kein Dateiname"};
// Worded apart from wipe_text::NO_PARENT in German: each is the text of its own step.
inline constexpr BiText NO_PARENT{"no parent folder", "kein übergeordneter Ordner"};
inline constexpr BiText CANNOT_RESOLVE{"cannot resolve folder: {error}", "Ordner nicht auflösbar: {error}"};

// The protection rules, in the order they are checked.
inline constexpr BiText ROOT{"volume/system root – never deleted", "Laufwerks-/Systemwurzel – wird nie gelöscht"};
inline constexpr BiText INVALID_PATH{"invalid path", "ungültiger Pfad"};
inline constexpr BiText HOME{"home folder (or a parent of it) – never deleted",
                             "Benutzerordner (oder ein übergeordneter Ordner) – wird nie gelöscht"};
inline constexpr BiText STANDARD{"standard folder “{name}” – only its contents can be deleted",
                                 "Standardordner „{name}“ – nur dessen Inhalt kann gelöscht werden"};
inline constexpr BiText SYSTEM_AREA{"system area – never deleted", "Systembereich – wird nie gelöscht"};
inline constexpr BiText SYSTEM_FOLDER{"system folder – never deleted", "Systemordner – wird nie gelöscht"};
inline constexpr BiText MOUNT_POINT{"is a volume/mount point – never deleted",
                                    "ist ein Laufwerk/Mountpoint – wird nie gelöscht"};

// Folder walk.
inline constexpr BiText NOT_READABLE{"{folder} not readable: {error}", "{folder} nicht lesbar: {error}"};
inline constexpr BiText ITEM_ERROR{"{path}: {error}", "{path}: {error}"};
inline constexpr BiText OTHER_VOLUME{"contains another volume/mount point ({path}) – folder is not touched",
                                     "enthält ein anderes Laufwerk/Mountpoint ({path}) – Ordner wird nicht angefasst"};

}  // namespace quelm::plan_text
