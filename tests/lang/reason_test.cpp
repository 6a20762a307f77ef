// The sentences of the reasons, in both languages, as the program has always shown them.
#include "lang/reason.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quelm {
namespace {

// Checks the wording of reasons by comparing describe() with a fixed table that pairs each Reason
// value with its English and German sentence. The three errors below feed the table, two small
// helpers set extra fields on a reason, and rows() builds the table once and hands it to the
// tests. One test compares both languages, one checks that the table leaves out no ReasonKind, and
// one calls describe() without a language. The tests only read the table, so they can run in any
// order.
const os::OsError missing{2, os::ErrorKind::NotFound, "No such file or directory"};
// missing and denied have kinds with words of their own, so a reason built by Reason::io reads
// "permission denied" and the system text and code 13 stay out of it. The rows for NoWorkingDir
// and CannotResolve expect the opposite: the system text followed by the code, as in "Permission
// denied (os error 13)".
const os::OsError denied{13, os::ErrorKind::PermissionDenied, "Permission denied"};
// Kind Other has no words of its own, so the sentence falls back to the system text with the code,
// "Input/output error (os error 5)". That part reads the same in both languages, and only the
// words around it are translated.
const os::OsError device{5, os::ErrorKind::Other, "Input/output error"};

// One reason with the exact sentence expected in each language. The comparison covers the full
// text, so the en dashes, the typographic quotes and the umlauts count too: a plain hyphen in
// place of a dash fails the row.
struct Row {
    Reason reason;
    const char* en;
    const char* de;
};

// Takes the reason by value and returns the changed copy, so a table row can wrap a factory call
// in one expression. A name set here adds a suffix to the sentence: "/w/Ab" gives " (left as
// /w/Ab)" in English and " (verbleibt als /w/Ab)" in German.
Reason left_as(Reason reason, std::string name) {
    reason.left_as = std::move(name);
    return reason;
}

// Sets only the flag, so it can be nested with left_as, which sets another field. Alone it adds "–
// content overwritten, name kept". Together with left_as the words "name kept" drop out, because
// the suffix then tells under which name the item remains.
Reason overwritten(Reason reason) {
    reason.overwritten = true;
    return reason;
}

// Returns a reference to one shared, constant table. A kind may appear in more than one row, for
// instance once plain and once with left_as, to cover its variants.
const std::vector<Row>& rows() {
    // A static inside the function is built at the first call, which comes from a running test.
    // The namespace-scope errors that the rows copy are initialised by then.
    static const std::vector<Row> table = {
        {Reason::io(missing), "does not exist", "existiert nicht"},
        {Reason::io(denied), "permission denied", "keine Berechtigung"},
        {Reason::io(device), "Input/output error (os error 5)", "Input/output error (os error 5)"},

        {Reason::of(ReasonKind::NotConcrete), "path must end in a concrete name (not '/', '.', '..')",
         "Pfad muss auf einen konkreten Namen enden (kein '/', '.', '..')"},
        // Resolution shows the system's own text, not its one-line description.
        {Reason::of(ReasonKind::NoWorkingDir, missing),
         "unknown working directory: No such file or directory (os error 2)",
         "Arbeitsverzeichnis unbekannt: No such file or directory (os error 2)"},
        {Reason::of(ReasonKind::NoFileName), "no file name", "kein Dateiname"},
        {Reason::of(ReasonKind::NoParent), "no parent folder", "kein übergeordneter Ordner"},
        {Reason::of(ReasonKind::CannotResolve, denied), "cannot resolve folder: Permission denied (os error 13)",
         "Ordner nicht auflösbar: Permission denied (os error 13)"},

        {Reason::of(ReasonKind::Root), "volume/system root – never deleted",
         "Laufwerks-/Systemwurzel – wird nie gelöscht"},
        {Reason::of(ReasonKind::InvalidPath), "invalid path", "ungültiger Pfad"},
        {Reason::of(ReasonKind::Home), "home folder (or a parent of it) – never deleted",
         "Benutzerordner (oder ein übergeordneter Ordner) – wird nie gelöscht"},
        {Reason::of(ReasonKind::Standard, {"Documents"}),
         "standard folder “Documents” – only its contents can be deleted",
         "Standardordner „Documents“ – nur dessen Inhalt kann gelöscht werden"},
        {Reason::of(ReasonKind::SystemArea), "system area – never deleted", "Systembereich – wird nie gelöscht"},
        {Reason::of(ReasonKind::SystemFolder), "system folder – never deleted", "Systemordner – wird nie gelöscht"},
        {Reason::of(ReasonKind::MountPoint), "is a volume/mount point – never deleted",
         "ist ein Laufwerk/Mountpoint – wird nie gelöscht"},

        {Reason::of(ReasonKind::NotReadable, denied, {"/w/sub"}), "/w/sub not readable: permission denied",
         "/w/sub nicht lesbar: keine Berechtigung"},
        {Reason::of(ReasonKind::ItemError, missing, {"/w/b.txt"}), "/w/b.txt: does not exist",
         "/w/b.txt: existiert nicht"},
        {Reason::of(ReasonKind::ItemError, device, {"/w/b.txt"}), "/w/b.txt: Input/output error (os error 5)",
         "/w/b.txt: Input/output error (os error 5)"},
        {Reason::of(ReasonKind::OtherVolume, {"/w/mnt"}),
         "contains another volume/mount point (/w/mnt) – folder is not touched",
         "enthält ein anderes Laufwerk/Mountpoint (/w/mnt) – Ordner wird nicht angefasst"},

        // The same word in both languages, as the program has always printed it.
        {Reason::of(ReasonKind::NoRandomSource, device), "Zufallsquelle: Input/output error (os error 5)",
         "Zufallsquelle: Input/output error (os error 5)"},
        {Reason::of(ReasonKind::OverwriteFailed, device), "overwrite failed: Input/output error (os error 5)",
         "Überschreiben fehlgeschlagen: Input/output error (os error 5)"},
        {Reason::of(ReasonKind::SyncFailed, denied), "sync failed: permission denied",
         "Sync fehlgeschlagen: keine Berechtigung"},
        {Reason::of(ReasonKind::Changed), "changed since confirmation – not touched",
         "hat sich seit der Bestätigung verändert – nicht angefasst"},
        // Worded as NoParent: one text for one reason.
        {Reason::of(ReasonKind::NoEntryFolder), "no parent folder", "kein übergeordneter Ordner"},
        {Reason::of(ReasonKind::NotEmpty), "folder not empty (not all contents deleted) – kept",
         "Ordner nicht leer (nicht alle Inhalte gelöscht) – bleibt bestehen"},
        {Reason::of(ReasonKind::Grew), "kept growing while being overwritten – not deleted",
         "wuchs beim Überschreiben weiter – nicht gelöscht"},
        {Reason::of(ReasonKind::OpenedDuringOverwrite),
         "opened by another program while being overwritten – NOT deleted",
         "während des Überschreibens von einem anderen Programm geöffnet – nicht gelöscht"},
        {Reason::of(ReasonKind::InUse, device), "in use by another process: Input/output error (os error 5)",
         "von einem anderen Prozess geöffnet: Input/output error (os error 5)"},
        {Reason::of(ReasonKind::StillPresent), "still present after removal – another program holds it open",
         "nach dem Entfernen noch vorhanden – ein anderes Programm hält es geöffnet"},
        {Reason::of(ReasonKind::NoWorker), "the deletion could not be started – not touched",
         "der Löschvorgang konnte nicht gestartet werden – nicht angefasst"},
        {Reason::of(ReasonKind::InterruptedPartly), "interrupted – partly overwritten, name kept",
         "unterbrochen – teilweise überschrieben, Name behalten"},
        {Reason::of(ReasonKind::InterruptedUntouched), "interrupted – not touched", "unterbrochen – nicht angefasst"},
        {Reason::of(ReasonKind::ReadBackDiffers),
         "the disk returned other data than was written – content may remain, name kept",
         "die Platte lieferte andere Daten als geschrieben – Inhalt kann bleiben, Name behalten"},
        {Reason::of(ReasonKind::NoRoomToOverwrite), "not enough free space to overwrite – not touched",
         "nicht genug freier Platz zum Überschreiben – nicht angefasst"},

        {left_as(Reason::of(ReasonKind::NotEmpty), "/w/Xq3vZ"),
         "folder not empty (not all contents deleted) – kept (left as /w/Xq3vZ)",
         "Ordner nicht leer (nicht alle Inhalte gelöscht) – bleibt bestehen (verbleibt als /w/Xq3vZ)"},
        {left_as(Reason::of(ReasonKind::SyncFailed, missing), "/w/Ab"), "sync failed: does not exist (left as /w/Ab)",
         "Sync fehlgeschlagen: existiert nicht (verbleibt als /w/Ab)"},

        {Reason::of(ReasonKind::NameCannotGo, denied, {"/w/a.txt"}),
         "its folder does not let /w/a.txt be removed: permission denied",
         "der Ordner lässt das Entfernen von /w/a.txt nicht zu: keine Berechtigung"},
        {Reason::of(ReasonKind::NameLocked, {"/w"}),
         "/w is immutable or append-only, so the name cannot be removed",
         "/w ist unveränderlich oder nur anhängbar, der Name kann also nicht entfernt werden"},
        {Reason::of(ReasonKind::StickyName, {"/tmp/a"}),
         "/tmp/a belongs to another user in a folder where only owners remove names",
         "/tmp/a gehört einem anderen Benutzer in einem Ordner, in dem nur Eigentümer Namen entfernen"},
        // A removal that failed after the overwrite says the content is gone.
        {overwritten(Reason::io(denied)), "permission denied – content overwritten, name kept",
         "keine Berechtigung – Inhalt überschrieben, Name behalten"},
        {left_as(overwritten(Reason::io(device)), "/w/Ab"),
         "Input/output error (os error 5) – content overwritten (left as /w/Ab)",
         "Input/output error (os error 5) – Inhalt überschrieben (verbleibt als /w/Ab)"},
    };
    return table;
}

TEST(ReasonText, EverySentenceInBothLanguages) {
    // EXPECT lets the loop go on after a mismatch, so one run reports the wrong sentences of the
    // whole table and not just the first.
    for (const Row& row : rows()) {
        EXPECT_EQ(describe(row.reason, Lang::English), row.en);
        // The English sentence is added to the message to identify the row when only the German
        // text differs.
        EXPECT_EQ(describe(row.reason, Lang::German), row.de) << row.en;
    }
}

// Guards against a new kind that gets no row here and whose sentence would then go untested.
TEST(ReasonText, TheTableHasEveryKind) {
    std::set<ReasonKind> seen;
    // The set drops repeats, so the rows for NotEmpty, one plain and one with left_as, count once.
    for (const Row& row : rows()) seen.insert(row.reason.kind);
    // Relies on the kinds being numbered from 0 without gaps and on Count standing last. A gap
    // would be reported as a kind without a row.
    for (int k = 0; k < static_cast<int>(ReasonKind::Count); ++k)
        EXPECT_EQ(seen.count(static_cast<ReasonKind>(k)), 1u) << "kind " << k;
    // The loop above finds kinds that lack a row, while this finds rows whose kind lies outside
    // the range. If a row carried Count itself, the loop would still pass, but the set would hold
    // one element too many.
    EXPECT_EQ(seen.size(), std::size_t(ReasonKind::Count)) << "a row of no kind";
}

// Without a language the process's own is used (the suite runs in English).
TEST(ReasonText, DescribeSpeaksTheProcessLanguage) {
    // ASSERT ends the test here, since in another language the rows below would all fail and hide
    // the real cause.
    ASSERT_EQ(current_lang(), Lang::English);
    // Only the English column can be compared this way. The German one is covered by the test that
    // passes the language explicitly.
    for (const Row& row : rows()) EXPECT_EQ(describe(row.reason), row.en);
}

}  // namespace
}  // namespace quelm
