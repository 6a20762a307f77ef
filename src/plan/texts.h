#pragma once
// The planner's refusal texts.

#include "lang/lang.h"

namespace quelm::plan_text {

// Resolution of a given path.
inline constexpr BiText kNotConcrete{"path must end in a concrete name (not '/', '.', '..')",
                                     "Pfad muss auf einen konkreten Namen enden (kein '/', '.', '..')"};
inline constexpr BiText kNoWorkingDir{"unknown working directory: {error}", "Arbeitsverzeichnis unbekannt: {error}"};
inline constexpr BiText kNoFileName{"no file name", "kein Dateiname"};
// Worded apart from wipe_text::kNoParent in German: each is the text of its own step.
inline constexpr BiText kNoParent{"no parent folder", "kein übergeordneter Ordner"};
inline constexpr BiText kCannotResolve{"cannot resolve folder: {error}", "Ordner nicht auflösbar: {error}"};

// Protection rules 1 to 7.
inline constexpr BiText kRoot{"volume/system root – never deleted", "Laufwerks-/Systemwurzel – wird nie gelöscht"};
inline constexpr BiText kInvalidPath{"invalid path", "ungültiger Pfad"};
inline constexpr BiText kHome{"home folder (or a parent of it) – never deleted",
                              "Benutzerordner (oder ein übergeordneter Ordner) – wird nie gelöscht"};
inline constexpr BiText kStandard{"standard folder “{name}” – only its contents can be deleted",
                                  "Standardordner „{name}“ – nur dessen Inhalt kann gelöscht werden"};
inline constexpr BiText kSystemArea{"system area – never deleted", "Systembereich – wird nie gelöscht"};
inline constexpr BiText kSystemFolder{"system folder – never deleted", "Systemordner – wird nie gelöscht"};
inline constexpr BiText kMountPoint{"is a volume/mount point – never deleted",
                                    "ist ein Laufwerk/Mountpoint – wird nie gelöscht"};

// Folder walk.
inline constexpr BiText kNotReadable{"{folder} not readable: {error}", "{folder} nicht lesbar: {error}"};
inline constexpr BiText kItemError{"{path}: {error}", "{path}: {error}"};
inline constexpr BiText kOtherVolume{
    "contains another volume/mount point ({path}) – folder is not touched",
    "enthält ein anderes Laufwerk/Mountpoint ({path}) – Ordner wird nicht angefasst"};

}  // namespace quelm::plan_text
