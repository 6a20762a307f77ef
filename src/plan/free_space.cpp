#include "plan/free_space.h"

#include "os/path.h"

namespace quelm {
namespace {

using Kind = VolumeRefusal::Kind;

VolumePlan refused(VolumePlan plan, Kind kind, std::optional<os::OsError> error = std::nullopt) {
    plan.refusal = VolumeRefusal{kind, std::move(error)};
    return plan;
}

// "D:" alone names the drive's current folder to Windows; here it means the drive.
os::PathString as_folder(const os::PathString& path) {
    const bool bare_drive = os::IS_WINDOWS && path.size() == 2 && path[1] == os::PathChar(':') &&
                            ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
    return bare_drive ? path + os::SEPARATOR : path;
}

// Whether a fill file can be made in `folder`: one is made and released at once.
os::Result<void> takes_a_file(os::FillDisk& fill, const os::PathString& folder) {
    os::Result<os::FillPlace> place = fill.open_fill_place(folder, fill_folder_name(0));
    if (!place) return place.error();
    os::Result<os::FileHandle> file = fill.create_fill(*place, os::from_utf8("probe"));
    if (file) fill.release(*file);
    fill.close_fill_place(*place);
    if (!file) return file.error();
    return os::ok();
}

}  // namespace

os::PathString fill_folder_name(std::uint64_t random) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string name(os::FILL_FOLDER_PREFIX);
    for (int i = 0; i < 16; ++i, random >>= 4) name.push_back(DIGITS[random & 15]);
    return os::from_utf8(name);
}

VolumePlan plan_free_space(os::PlanningFs& fs, os::FillDisk& fill, os::JournalDisk& journals,
                           const os::PathString& path) {
    VolumePlan plan;
    plan.path = path;
    os::PathString given = as_folder(path);
    if (!os::is_absolute(given)) {
        os::Result<os::PathString> cwd = fs.current_dir();
        if (!cwd) return refused(std::move(plan), Kind::Unreadable, cwd.error());
        given = os::make_absolute(given, *cwd);
    }
    os::Result<FileIdentity> item = fs.probe(given);
    if (!item) {
        const bool gone = item.error().kind == os::ErrorKind::NotFound;
        return refused(std::move(plan), gone ? Kind::NotFound : Kind::Unreadable, item.error());
    }
    if (item->kind == EntryKind::File) return refused(std::move(plan), Kind::NotFolder);
    os::Result<os::PathString> canonical = fs.canonical_folder(given);
    if (!canonical) {
        if (item->kind == EntryKind::Link && canonical.error().kind == os::ErrorKind::NotFound)
            return refused(std::move(plan), Kind::NotFound, canonical.error());
        // A link to a file, a device node: no folder.
        if (item->kind == EntryKind::Link) return refused(std::move(plan), Kind::NotFolder);
        return refused(std::move(plan), Kind::Unreadable, canonical.error());
    }
    os::Result<FileIdentity> folder = fs.probe(*canonical);
    if (folder && folder->kind != EntryKind::Folder) return refused(std::move(plan), Kind::NotFolder);

    os::Result<os::VolumeSpace> space = fill.volume_space(*canonical);
    if (!space) return refused(std::move(plan), Kind::Unreadable, space.error());
    plan.space = *space;
    if (space->network) return refused(std::move(plan), Kind::Network);
    if (space->read_only) return refused(std::move(plan), Kind::ReadOnly);

    plan.folder = *canonical;
    os::Result<void> here = takes_a_file(fill, plan.folder);
    if (!here && here.error().kind == os::ErrorKind::PermissionDenied) {
        // The user's temporary folder serves where it lies on the same volume.
        os::Result<os::PathString> temp = fill.temp_folder();
        os::Result<os::PathString> temp_canonical = temp ? fs.canonical_folder(*temp) : temp;
        os::Result<os::VolumeSpace> temp_space =
            temp_canonical ? fill.volume_space(*temp_canonical) : os::Result<os::VolumeSpace>(temp_canonical.error());
        if (temp_space && temp_space->volume_serial == space->volume_serial && temp_space->volume == space->volume &&
            takes_a_file(fill, *temp_canonical)) {
            plan.folder = *temp_canonical;
            plan.in_temp_folder = true;
            here = os::ok();
        }
    }
    if (!here) return refused(std::move(plan), Kind::NoFile, here.error());

    plan.fill_records = os::IS_WINDOWS && space->file_system == "NTFS";
    plan.medium = fs.medium(plan.folder);
    plan.journal = journals.access(plan.folder, space->volume_serial);

    using N = NotReached::Kind;
    if (space->reserved != 0) plan.not_reached.push_back({N::Reserved, space->reserved});
    if (space->kept_by_quota != 0) plan.not_reached.push_back({N::Quota, space->kept_by_quota});
    if (space->kept_by_file_system != 0 || space->keeps_untold)
        plan.not_reached.push_back({N::FileSystemReserve, space->kept_by_file_system});
    plan.not_reached.push_back({N::FileTails});
    plan.not_reached.push_back({N::FolderNames});
    if (plan.medium.kind == os::MediumKind::CopyOnWrite || plan.medium.kind == os::MediumKind::LogStructured)
        plan.not_reached.push_back({N::Snapshots});
    if (plan.medium.kind == os::MediumKind::SolidState) plan.not_reached.push_back({N::SpareCells});
    if (plan.journal == os::JournalAccess::NeedsRoot) plan.not_reached.push_back({N::JournalAsUser});
    if (plan.journal == os::JournalAccess::Unsupported) plan.not_reached.push_back({N::JournalKept});
    return plan;
}

std::string describe(const VolumeRefusal& refusal) {
    const std::string error = refusal.error ? describe_io_error(*refusal.error) : std::string();
    switch (refusal.kind) {
        case Kind::NotFound:
            return std::string(pick({"does not exist", "existiert nicht"}));
        case Kind::NotFolder:
            return std::string(pick({"not a folder", "kein Ordner"}));
        case Kind::ReadOnly:
            return std::string(
                pick({"lies on a read-only volume", "liegt auf einem schreibgesch\u00fctzten Datentr\u00e4ger"}));
        case Kind::Network:
            return std::string(
                pick({"lies on a network volume: its free space belongs to another machine",
                      "liegt auf einem Netzlaufwerk: sein freier Platz geh\u00f6rt einem anderen Rechner"}));
        case Kind::NoFile:
            return format_text(pick({"the volume takes no file here: {error}",
                                     "der Datentr\u00e4ger nimmt hier keine Datei an: {error}"}),
                               {error});
        case Kind::Unreadable:
            return format_text(pick({"could not be read: {error}", "konnte nicht gelesen werden: {error}"}), {error});
    }
    return error;
}

std::string describe(const NotReached& item, const VolumePlan& plan) {
    using N = NotReached::Kind;
    const std::string volume = os::to_display(plan.space.volume);
    switch (item.kind) {
        case N::Reserved:
            return format_text(pick({"{size} reserved for the system (only root may write there)",
                                     "{size} f\u00fcr das System reserviert (nur root darf dort schreiben)"}),
                               {format_size(item.bytes)});
        case N::Quota:
            return format_text(pick({"{size} kept back by this user's disk quota",
                                     "{size} durch das Kontingent dieses Benutzers zur\u00fcckgehalten"}),
                               {format_size(item.bytes)});
        case N::FileSystemReserve:
            if (item.bytes == 0) {
                return std::string(
                    pick({"space the file system keeps for its own records (no file may take it; "
                          "only root is told how much)",
                          "Platz, den das Dateisystem f\u00fcr eigene Verwaltungsdaten "
                          "zur\u00fcckh\u00e4lt (keine Datei darf ihn belegen; nur root erf\u00e4hrt, wie viel)"}));
            }
            return format_text(
                pick({"{size} kept by the file system for its own records (no file may take it)",
                      "{size}, die das Dateisystem f\u00fcr eigene Verwaltungsdaten zur\u00fcckh\u00e4lt "
                      "(keine Datei darf sie belegen)"}),
                {format_size(item.bytes)});
        case N::FileTails:
            return std::string(pick({"the unused ends of existing files' last blocks",
                                     "die ungenutzten Enden der letzten Bl\u00f6cke bestehender Dateien"}));
        case N::FolderNames:
            if (plan.fill_records) {
                return std::string(pick({"deleted names inside folders that still exist, and the file table's log",
                                         "gel\u00f6schte Namen in noch bestehenden Ordnern und das Protokoll der "
                                         "Dateitabelle"}));
            }
            return std::string(
                pick({"deleted names inside folders that still exist, and the file table's records of "
                      "deleted files",
                      "gel\u00f6schte Namen in noch bestehenden Ordnern und die Eintr\u00e4ge "
                      "gel\u00f6schter Dateien in der Dateitabelle"}));
        case N::Snapshots:
            return format_text(pick({"earlier copies and snapshots kept by the file system ({name})",
                                     "fr\u00fchere Kopien und Snapshots, die das Dateisystem beh\u00e4lt ({name})"}),
                               {plan.medium.file_system});
        case N::SpareCells:
            return std::string(
                pick({"the drive's spare cells (only its own secure erase reaches them)",
                      "die Reservezellen des Laufwerks (nur sein eigenes L\u00f6schkommando erreicht sie)"}));
        case N::JournalAsUser:
            return format_text(
                pick({"copies of deleted names in the journal of {volume} (run as root to clear it)",
                      "Kopien gel\u00f6schter Namen im Journal von {volume} (als root ausf\u00fchren, um "
                      "es zu leeren)"}),
                {volume});
        case N::JournalKept:
            return format_text(pick({"copies of deleted names in the journal of {volume}: this system cannot clear it",
                                     "Kopien gel\u00f6schter Namen im Journal von {volume}: dieses System kann es "
                                     "nicht leeren"}),
                               {volume});
    }
    return {};
}

}  // namespace quelm
