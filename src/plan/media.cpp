#include "plan/media.h"

namespace quelm {
namespace {

std::string kind_text(const os::Medium& medium) {
    switch (medium.kind) {
        case os::MediumKind::CopyOnWrite:
            return format_text(pick({"copy-on-write file system ({name})", "Copy-on-Write-Dateisystem ({name})"}),
                               {medium.file_system});
        case os::MediumKind::LogStructured:
            return format_text(pick({"log-structured file system ({name})", "log-strukturiertes Dateisystem ({name})"}),
                               {medium.file_system});
        case os::MediumKind::Overlay:
            return std::string(pick({"overlay file system", "Overlay-Dateisystem"}));
        case os::MediumKind::Compressed:
            return std::string(pick({"compressed files", "komprimierte Dateien"}));
        case os::MediumKind::SolidState:
            return std::string(pick({"solid-state drive", "SSD"}));
        case os::MediumKind::Journalled:
            return format_text(pick({"file system that journals file contents ({name}, data=journal)",
                                     "Dateisystem mit Journal auch f\u00fcr Dateiinhalte ({name}, data=journal)"}),
                               {medium.file_system});
        case os::MediumKind::AttributesKept:
            return format_text(pick({"file system that keeps old values of extended attributes ({name})",
                                     "Dateisystem, das alte Werte erweiterter Attribute beh\u00e4lt ({name})"}),
                               {medium.file_system});
        case os::MediumKind::InlineData:
            return format_text(pick({"file system that keeps small files inside their inode and its journal ({name}, "
                                     "inline data)",
                                     "Dateisystem, das kleine Dateien in ihrem Inode und dessen Journal h\u00e4lt "
                                     "({name}, Inline-Daten)"}),
                               {medium.file_system});
        case os::MediumKind::Unknown:
            return std::string(pick({"could not tell how this volume stores data",
                                     "nicht feststellbar, wie dieser Datentr\u00e4ger Daten speichert"}));
        case os::MediumKind::InPlace:
        case os::MediumKind::NamesKept:  // a line of its own (medium_note)
            break;
    }
    return {};
}

}  // namespace

std::string medium_note(const os::Medium& medium) {
    // Content is reached there; it is the names that stay.
    if (medium.kind == os::MediumKind::NamesKept)
        return format_text(pick({"\u26a0 {volume}: deleted names stay readable in this volume's folders ({name})",
                                 "\u26a0 {volume}: gel\u00f6schte Namen bleiben in den Ordnern dieses "
                                 "Datentr\u00e4gers lesbar ({name})"}),
                           {os::to_display(medium.volume), medium.file_system});
    return format_text(pick({"\u26a0 {volume}: {kind} \u2013 an overwrite may not reach the old content there; only "
                             "full-disk encryption protects it.",
                             "\u26a0 {volume}: {kind} \u2013 ein \u00dcberschreiben erreicht den alten Inhalt dort "
                             "wom\u00f6glich nicht; nur eine Verschl\u00fcsselung des ganzen Datentr\u00e4gers "
                             "sch\u00fctzt ihn."}),
                       {os::to_display(medium.volume), kind_text(medium)});
}

}  // namespace quelm
