// The sentences of every reason, in both languages.
#include "lang/reason.h"

#include "lang/lang.h"
#include "os/path.h"

namespace quelm {
namespace {

BiText text_of(ReasonKind kind) {
    switch (kind) {
        case ReasonKind::IoError:
            return {"{error}", "{error}"};

        case ReasonKind::NotConcrete:
            return {"path must end in a concrete name (not '/', '.', '..')",
                    "Pfad muss auf einen konkreten Namen enden (kein '/', '.', '..')"};
        case ReasonKind::NoWorkingDir:
            return {"unknown working directory: {error}", "Arbeitsverzeichnis unbekannt: {error}"};
        case ReasonKind::NoFileName:
            return {"no file name", "kein Dateiname"};
        // A path without a parent, whether planning or the run finds it: one text.
        case ReasonKind::NoParent:
        case ReasonKind::NoEntryFolder:
            return {"no parent folder", "kein übergeordneter Ordner"};
        case ReasonKind::CannotResolve:
            return {"cannot resolve folder: {error}", "Ordner nicht auflösbar: {error}"};

        case ReasonKind::Root:
            return {"volume/system root – never deleted", "Laufwerks-/Systemwurzel – wird nie gelöscht"};
        case ReasonKind::InvalidPath:
            return {"invalid path", "ungültiger Pfad"};
        case ReasonKind::Home:
            return {"home folder (or a parent of it) – never deleted",
                    "Benutzerordner (oder ein übergeordneter Ordner) – wird nie gelöscht"};
        case ReasonKind::Standard:
            return {"standard folder “{name}” – only its contents can be deleted",
                    "Standardordner „{name}“ – nur dessen Inhalt kann gelöscht werden"};
        case ReasonKind::SystemArea:
            return {"system area – never deleted", "Systembereich – wird nie gelöscht"};
        case ReasonKind::SystemFolder:
            return {"system folder – never deleted", "Systemordner – wird nie gelöscht"};
        case ReasonKind::MountPoint:
            return {"is a volume/mount point – never deleted", "ist ein Laufwerk/Mountpoint – wird nie gelöscht"};

        case ReasonKind::NotReadable:
            return {"{folder} not readable: {error}", "{folder} nicht lesbar: {error}"};
        case ReasonKind::ItemError:
            return {"{path}: {error}", "{path}: {error}"};
        case ReasonKind::OtherVolume:
            return {"contains another volume/mount point ({path}) – folder is not touched",
                    "enthält ein anderes Laufwerk/Mountpoint ({path}) – Ordner wird nicht angefasst"};

        case ReasonKind::NoRandomSource:
            return {"Zufallsquelle: {error}", "Zufallsquelle: {error}"};
        case ReasonKind::OverwriteFailed:
            return {"overwrite failed: {error}", "Überschreiben fehlgeschlagen: {error}"};
        case ReasonKind::SyncFailed:
            return {"sync failed: {error}", "Sync fehlgeschlagen: {error}"};
        case ReasonKind::Changed:
            return {"changed since confirmation – not touched",
                    "hat sich seit der Bestätigung verändert – nicht angefasst"};
        case ReasonKind::NotEmpty:
            return {"folder not empty (not all contents deleted) – kept",
                    "Ordner nicht leer (nicht alle Inhalte gelöscht) – bleibt bestehen"};
        case ReasonKind::Grew:
            return {"kept growing while being overwritten – not deleted",
                    "wuchs beim Überschreiben weiter – nicht gelöscht"};
        // The kernel lets the opener in after its lease-break time however
        // long the overwrite takes: it may have read old bytes or written its own.
        case ReasonKind::OpenedDuringOverwrite:
            return {"opened by another program while being overwritten – NOT deleted",
                    "während des Überschreibens von einem anderen Programm geöffnet – nicht gelöscht"};
        case ReasonKind::InUse:
            return {"in use by another process: {error}", "von einem anderen Prozess geöffnet: {error}"};
        case ReasonKind::StillPresent:
            return {"still present after removal – another program holds it open",
                    "nach dem Entfernen noch vorhanden – ein anderes Programm hält es geöffnet"};
        case ReasonKind::NoWorker:
            return {"the deletion could not be started – not touched",
                    "der Löschvorgang konnte nicht gestartet werden – nicht angefasst"};
        case ReasonKind::InterruptedPartly:
            return {"interrupted – partly overwritten, name kept",
                    "unterbrochen – teilweise überschrieben, Name behalten"};
        case ReasonKind::InterruptedUntouched:
            return {"interrupted – not touched", "unterbrochen – nicht angefasst"};
        case ReasonKind::ReadBackDiffers:
            return {"the disk returned other data than was written – content may remain, name kept",
                    "die Platte lieferte andere Daten als geschrieben – Inhalt kann bleiben, Name behalten"};
        case ReasonKind::NameCannotGo:
            return {"its folder does not let {path} be removed: {error}",
                    "der Ordner lässt das Entfernen von {path} nicht zu: {error}"};
        case ReasonKind::NameLocked:
            return {"{path} is immutable or append-only, so the name cannot be removed",
                    "{path} ist unveränderlich oder nur anhängbar, der Name kann also nicht entfernt werden"};
        case ReasonKind::StickyName:
            return {"{path} belongs to another user in a folder where only owners remove names",
                    "{path} gehört einem anderen Benutzer in einem Ordner, in dem nur Eigentümer Namen entfernen"};
        case ReasonKind::NoRoomToOverwrite:
            return {"not enough free space to overwrite – not touched",
                    "nicht genug freier Platz zum Überschreiben – nicht angefasst"};
        case ReasonKind::Count:
            break;
    }
    return {"", ""};
}

// Appended to the reason of a file whose removal failed after its content was destroyed.
constexpr BiText OVERWRITTEN{"{reason} – content overwritten, name kept", "{reason} – Inhalt überschrieben, Name behalten"};

// Appended to the reason of an entry that failed under one of its random names.
constexpr BiText LEFT_AS{"{reason} (left as {name})", "{reason} (verbleibt als {name})"};
// Both at once: the name the user knew is gone, so it was not kept.
constexpr BiText OVERWRITTEN_LEFT_AS{"{reason} – content overwritten (left as {name})",
                                     "{reason} – Inhalt überschrieben (verbleibt als {name})"};

// What scripts are told of a kind: its name, and whether a run's failure of
// this kind leaves the item as it was.
struct ReasonTag {
    std::string_view code;
    bool untouched;
};

ReasonTag tag_of(ReasonKind kind) {
    switch (kind) {
        case ReasonKind::IoError:
            return {"io_error", false};
        case ReasonKind::NotConcrete:
            return {"not_concrete", true};
        case ReasonKind::NoWorkingDir:
            return {"no_working_dir", true};
        case ReasonKind::NoFileName:
            return {"no_file_name", true};
        case ReasonKind::NoParent:
            return {"no_parent", true};
        case ReasonKind::CannotResolve:
            return {"cannot_resolve", true};
        case ReasonKind::Root:
            return {"root", true};
        case ReasonKind::InvalidPath:
            return {"invalid_path", true};
        case ReasonKind::Home:
            return {"home", true};
        case ReasonKind::Standard:
            return {"standard_folder", true};
        case ReasonKind::SystemArea:
            return {"system_area", true};
        case ReasonKind::SystemFolder:
            return {"system_folder", true};
        case ReasonKind::MountPoint:
            return {"mount_point", true};
        case ReasonKind::NotReadable:
            return {"not_readable", true};
        case ReasonKind::ItemError:
            return {"item_error", true};
        case ReasonKind::OtherVolume:
            return {"other_volume", true};
        case ReasonKind::NoRandomSource:
            return {"no_random_source", true};
        case ReasonKind::OverwriteFailed:
            return {"overwrite_failed", false};
        case ReasonKind::SyncFailed:
            return {"sync_failed", false};
        case ReasonKind::Changed:
            return {"changed", true};
        case ReasonKind::NoEntryFolder:
            return {"no_entry_folder", false};
        case ReasonKind::NotEmpty:
            return {"not_empty", true};
        case ReasonKind::Grew:
            return {"grew", false};
        case ReasonKind::OpenedDuringOverwrite:
            return {"opened_during_overwrite", false};
        case ReasonKind::InUse:
            return {"in_use", false};
        case ReasonKind::StillPresent:
            return {"still_present", false};
        case ReasonKind::NoWorker:
            return {"no_worker", true};
        case ReasonKind::InterruptedPartly:
            return {"interrupted_partly", false};
        case ReasonKind::InterruptedUntouched:
            return {"interrupted_untouched", true};
        case ReasonKind::NameCannotGo:
            return {"name_cannot_go", true};
        case ReasonKind::NameLocked:
            return {"name_locked", true};
        case ReasonKind::StickyName:
            return {"sticky_name", true};
        case ReasonKind::NoRoomToOverwrite:
            return {"no_room_to_overwrite", true};
        case ReasonKind::ReadBackDiffers:
            return {"read_back_differs", false};
        case ReasonKind::Count:
            break;
    }
    return {"", false};
}

}  // namespace

std::string_view reason_code(ReasonKind kind) { return tag_of(kind).code; }
bool leaves_untouched(ReasonKind kind) { return tag_of(kind).untouched; }

std::string describe(const Reason& reason) { return describe(reason, current_lang()); }

std::string describe(const Reason& reason, Lang lang) {
    std::string error;
    if (reason.error) {
        // Resolution shows the system's own text; everything else its one-line description.
        const bool raw = reason.kind == ReasonKind::NoWorkingDir || reason.kind == ReasonKind::CannotResolve;
        error = raw ? reason.error->display() : describe_io_error(*reason.error, lang);
    }
    std::vector<std::string_view> values(reason.args.begin(), reason.args.end());
    if (reason.error) values.push_back(error);
    std::string sentence = format_text(text_of(reason.kind).pick(lang), values);
    if (reason.overwritten && !reason.left_as.empty())
        return format_text(OVERWRITTEN_LEFT_AS.pick(lang), {sentence, reason.left_as});
    if (reason.overwritten) sentence = format_text(OVERWRITTEN.pick(lang), {sentence});
    if (!reason.left_as.empty()) sentence = format_text(LEFT_AS.pick(lang), {sentence, reason.left_as});
    return sentence;
}

}  // namespace quelm
