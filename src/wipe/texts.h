#pragma once
// The wipe engine's own texts.

#include "lang/lang.h"

namespace quelm::wipe_text {

inline constexpr BiText kOverwriteFailed{"overwrite failed: {error}", "Überschreiben fehlgeschlagen: {error}"};
inline constexpr BiText kSyncFailed{"sync failed: {error}", "Sync fehlgeschlagen: {error}"};
inline constexpr BiText kChanged{"changed since confirmation – not touched",
                                 "hat sich seit der Bestätigung verändert – nicht angefasst"};
// Worded apart from plan_text::kNoParent in German: each is the text of its own step.
inline constexpr BiText kNoParent{"no parent folder", "kein Elternordner"};
inline constexpr BiText kNotEmpty{"folder not empty (not all contents deleted) – kept",
                                  "Ordner nicht leer (nicht alle Inhalte gelöscht) – bleibt bestehen"};
inline constexpr BiText kGrew{"kept growing while being overwritten – not deleted",
                              "wuchs beim Überschreiben weiter – nicht gelöscht"};
inline constexpr BiText kInUse{"in use by another process: {error}", "von einem anderen Prozess geöffnet: {error}"};
inline constexpr BiText kNoWorker{"the deletion could not be started – not touched",
                                  "der Löschvorgang konnte nicht gestartet werden – nicht angefasst"};
// A write that accepted no byte at all.
inline constexpr std::string_view kShortWrite = "failed to write whole buffer";

}  // namespace quelm::wipe_text
