#pragma once
// The wipe engine's own texts.

#include "lang/lang.h"

namespace quelm::wipe_text {

inline constexpr BiText OVERWRITE_FAILED{"overwrite failed: {error}", "Überschreiben fehlgeschlagen: {error}"};
inline constexpr BiText SYNC_FAILED{"sync failed: {error}", "Sync fehlgeschlagen: {error}"};
inline constexpr BiText CHANGED{"changed since confirmation – not touched",
                                "hat sich seit der Bestätigung verändert – nicht angefasst"};
// Worded apart from plan_text::NO_PARENT in German: each is the text of its own step.
inline constexpr BiText NO_PARENT{"no parent folder", "kein Elternordner"};
inline constexpr BiText NOT_EMPTY{"folder not empty (not all contents deleted) – kept",
                                  "Ordner nicht leer (nicht alle Inhalte gelöscht) – bleibt bestehen"};
inline constexpr BiText GREW{"kept growing while being overwritten – not deleted",
                             "wuchs beim Überschreiben weiter – nicht gelöscht"};
// The kernel lets the opener in after its lease-break time however long the
// overwrite takes: it may have read old bytes or written its own.
inline constexpr BiText OPENED_DURING_OVERWRITE{
    "opened by another program while being overwritten – NOT deleted",
    "während des Überschreibens von einem anderen Programm geöffnet – nicht gelöscht"};
inline constexpr BiText IN_USE{"in use by another process: {error}", "von einem anderen Prozess geöffnet: {error}"};
inline constexpr BiText STILL_PRESENT{"still present after removal – another program holds it open",
                                      "nach dem Entfernen noch vorhanden – ein anderes Programm hält es geöffnet"};
inline constexpr BiText NO_WORKER{"the deletion could not be started – not touched",
                                  "der Löschvorgang konnte nicht gestartet werden – nicht angefasst"};
inline constexpr BiText INTERRUPTED_PARTLY{"interrupted – partly overwritten, name kept",
                                           "unterbrochen – teilweise überschrieben, Name behalten"};
inline constexpr BiText INTERRUPTED_UNTOUCHED{"interrupted – not touched", "unterbrochen – nicht angefasst"};
// Appended to the reason of an entry that failed under one of its random names.
inline constexpr BiText LEFT_AS{"{reason} (left as {name})", "{reason} (verbleibt als {name})"};

}  // namespace quelm::wipe_text
