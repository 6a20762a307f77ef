#pragma once
// Texts of the window.

#include "lang/lang.h"

namespace quelm::gui_text {

inline constexpr BiText TITLE{"quelm – secure delete", "quelm – sicher löschen"};
inline constexpr BiText DROP_HINT{
    "Drop files or folders here\n\nThey are listed before deletion\nand must be confirmed.",
    "Dateien oder Ordner hierher ziehen\n\nSie werden vor dem Löschen angezeigt\nund müssen bestätigt werden."};
inline constexpr BiText NOTHING_TO_DELETE{"Nothing to delete.\n{lines}", "Nichts zu löschen.\n{lines}"};
inline constexpr BiText CHOOSE_FILES{"Choose files…", "Dateien wählen…"};
inline constexpr BiText CHOOSE_FOLDER{"Choose a folder…", "Ordner wählen…"};
inline constexpr BiText EMPTY_TRASH{"Empty trash securely", "Papierkorb sicher leeren"};
// The titles of the system's chooser dialogs.
inline constexpr BiText CHOOSE_FILES_TITLE{"Choose files to delete", "Zu löschende Dateien wählen"};
inline constexpr BiText CHOOSE_FOLDER_TITLE{"Choose a folder to delete", "Zu löschenden Ordner wählen"};
inline constexpr BiText CHOOSER_FAILED{"The file chooser failed: {error}", "Die Dateiauswahl ist fehlgeschlagen: {error}"};
inline constexpr BiText CHOOSER_NOT_LOCAL{"not a local file: {item}", "keine lokale Datei: {item}"};
inline constexpr BiText CHOOSER_UNREADABLE{"its answer names items that do not exist",
                                           "ihre Antwort nennt Einträge, die es nicht gibt"};

inline constexpr BiText PLANNING{"Planning… {items} items", "Planung… {items} Einträge"};

inline constexpr BiText REVIEW_HEADING{"Delete permanently and irrecoverably?",
                                       "Endgültig und unwiederbringlich löschen?"};
inline constexpr BiText COUNTS{"{files} file(s), {folders} folder(s), {links} link(s) – {size} will be overwritten.",
                               "{files} Datei(en), {folders} Ordner, {links} Link(s) – {size} werden überschrieben."};
inline constexpr BiText HARDLINKED{
    "{hardlinked} file(s) have other hard links: only the name is removed, the content stays under the other name.",
    "{hardlinked} Datei(en) haben weitere Hardlinks: nur der Name wird entfernt, Inhalt bleibt unter dem anderen Namen "
    "erhalten."};
inline constexpr BiText SELECTED{"Selected:", "Ausgewählt:"};
inline constexpr BiText NOT_TOUCHED{"Will NOT be touched:", "Wird NICHT angefasst:"};
inline constexpr BiText SHOW_ALL{"Show all {n} entries", "Alle {n} Einträge anzeigen"};
inline constexpr BiText CANCEL{"Cancel", "Abbrechen"};
inline constexpr BiText DELETE_PERMANENTLY{"Delete permanently", "Endgültig löschen"};
inline constexpr BiText VERIFY_ON_DISK{"Verify on the disk", "Auf der Platte prüfen"};

inline constexpr BiText DELETING{"Deleting …", "Lösche …"};
inline constexpr BiText ENTRY_COUNT{"{done} / {total} entries", "{done} / {total} Einträge"};
inline constexpr BiText STOP{"Stop", "Anhalten"};
inline constexpr BiText DROP_DURING_RUN{"Deleting – drop again when this run is done",
                                        "Löschen läuft – nach dem Ende erneut ablegen"};

inline constexpr BiText SOME_FAILED{"{deleted} deleted, {failed} NOT deleted:",
                                    "{deleted} gelöscht, {failed} NICHT gelöscht:"};
// The run's count line with a mark in front.
inline constexpr std::string_view ALL_DELETED_MARK = "\u2714 ";
inline constexpr BiText NAME_ONLY{"{path} – name removed only (hard link)", "{path} – nur Name entfernt (Hardlink)"};
inline constexpr BiText DONE{"Done", "Fertig"};

inline constexpr BiText VERSION_LABEL{"Version {version} (use at own risk)",
                                      "Version {version} (Nutzung auf eigene Gefahr)"};
inline constexpr std::string_view LINK_LABEL = "brovant";

// Same in both languages.
inline constexpr std::string_view PATH_REASON = "{path}: {reason}";
// Takes the path first, as PATH_REASON does; just the separator differs.
inline constexpr std::string_view PATH_DASH_REASON = "{path} – {reason}";

}  // namespace quelm::gui_text
