#include "main/free_space_review.h"

#include <string>

#include "lang/lang.h"
#include "main/console_progress.h"
#include "main/review.h"
#include "os/console.h"
#include "os/free_space.h"
#include "os/interrupt.h"
#include "os/journal.h"
#include "plan/free_space.h"
#include "plan/media.h"
#include "wipe/fill.h"
#include "wipe/journal.h"
#include "wipe/random.h"

namespace quelm {
namespace {

using os::Stream;

// The report of a fill that did not reach all it planned; {written}, {size}.
constexpr BiText PARTLY{"free space partly overwritten: {written} of {size}",
                        "freier Platz teilweise \u00fcberschrieben: {written} von {size}"};

void line(Stream stream, const BiText& text, std::initializer_list<std::string_view> values = {}) {
    os::write_line(stream, format_text(pick(text), values));
}

// "1:05:09", "4:07": the time a rate leaves.
std::string duration(double seconds) {
    const auto s = static_cast<std::uint64_t>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    }
    return text;
}

std::string progress_text(const ConsoleObserver::Counts& c) {
    const std::uint64_t rest = c.bytes_total > c.bytes_done ? c.bytes_total - c.bytes_done : 0;
    const std::string left = c.rate != 0 ? duration(double(rest) / double(c.rate)) : "?";
    return format_text(pick({"{written} of {size} \u00b7 {rate}/s \u00b7 {left} left",
                             "{written} von {size} \u00b7 {rate}/s \u00b7 noch {left}"}),
                       {format_size(c.bytes_done), format_size(c.bytes_total), format_size(c.rate), left});
}

void write_not_reached(Stream stream, const VolumePlan& plan) {
    line(stream, {"Not reached on {volume}:", "Nicht erreicht auf {volume}:"}, {os::to_display(plan.space.volume)});
    for (const NotReached& item : plan.not_reached) os::write_line(stream, "  \u2013 " + describe(item, plan));
}

void write_review(const VolumePlan& plan) {
    const std::string volume = os::to_display(plan.space.volume);
    line(Stream::Out,
         {"\nThe free space of {volume} will be overwritten:",
          "\nDer freie Platz von {volume} wird \u00fcberschrieben:"},
         {volume});
    if (!plan.space.file_system.empty())
        line(Stream::Out, {"  file system: {name}", "  Dateisystem: {name}"}, {plan.space.file_system});
    line(Stream::Out,
         {"  {size} free space this user can overwrite",
          "  {size} freier Platz, den dieser Benutzer \u00fcberschreiben kann"},
         {format_size(plan.space.available)});
    if (plan.in_temp_folder) {
        line(Stream::Out,
             {"  fill files go into the temporary folder {folder}",
              "  F\u00fclldateien kommen in den tempor\u00e4ren Ordner {folder}"},
             {os::to_display(plan.folder)});
    }
    if (plan.fill_records) {
        line(Stream::Out,
             {"  then the free records of the file table, with the names and small files they held",
              "  danach die freien Eintr\u00e4ge der Dateitabelle mit den Namen und kleinen Dateien darin"});
    }
    if (plan.journal == os::JournalAccess::Clearable) {
        line(Stream::Out, {"  afterwards the journal's copies of deleted names are cleared",
                           "  danach werden die Kopien gel\u00f6schter Namen im Journal entfernt"});
    }
    os::write_line(Stream::Out, "");
    if (plan.medium.kind == os::MediumKind::InPlace) {
        line(Stream::Out, {"{volume}: overwritten in place", "{volume}: wird an Ort und Stelle \u00fcberschrieben"},
             {volume});
    } else {
        os::Medium medium = plan.medium;
        if (medium.volume.empty()) medium.volume = plan.space.volume;
        os::write_line(Stream::Out, medium_note(medium));
    }
    write_not_reached(Stream::Out, plan);
}

// Fills the confirmed volume and says how it went; the exit status.
int fill_volume(const VolumePlan& plan) {
    os::install_stop_handlers();
    os::FillDisk& disk = os::real_fill_disk();
    auto created = RandomSource::create(os::real_fs());
    if (!created) {
        line(Stream::Err, {"Free space NOT overwritten: {reason}", "Freier Platz NICHT \u00fcberschrieben: {reason}"},
             {describe(created.error())});
        return 1;
    }
    RandomSource& random = *created;
    KeystreamPipeline pipeline;
    random.attach(&pipeline);

    os::Result<os::FillPlace> place =
        disk.open_fill_place(plan.folder, fill_folder_name(random.next_u32() * 0x100000000ull + random.next_u32()));
    if (!place) {
        line(Stream::Err, {"Free space NOT overwritten: {reason}", "Freier Platz NICHT \u00fcberschrieben: {reason}"},
             {describe(VolumeRefusal{VolumeRefusal::Kind::NoFile, place.error()})});
        return 1;
    }
    place->block_size = plan.space.block_size;
    place->fill_records = plan.fill_records;

    // Journalled blocks still on their way home land before the fill, not over it.
    os::JournalDisk& journals = os::real_journal();
    os::JournalVolume journal = journals.open_journal(plan.folder, plan.space.volume_serial);
    std::optional<os::OsError> journal_error;
    if (journal.access == os::JournalAccess::Clearable) {
        if (auto r = journals.checkpoint(journal, /*zero_out=*/false); !r) journal_error = r.error();
    }

    ConsoleObserver observer(os::stderr_is_terminal(), progress_text);
    const FillOutcome outcome = fill_free_space(disk, *place, random, observer, plan.space.available);
    disk.close_fill_place(*place);
    random.attach(nullptr);
    observer.erase();

    // The fill's own blocks went home through the journal too: cleared with it.
    std::optional<JournalNote> note;
    if (journal.access == os::JournalAccess::Clearable) {
        if (!journal_error) {
            if (auto r = journals.checkpoint(journal, /*zero_out=*/true); !r) journal_error = r.error();
        }
        note = JournalNote{journal_error ? JournalNote::Kind::Failed : JournalNote::Kind::Cleared, journal.volume,
                           journal_error};
    }
    journals.close_journal(journal);

    const std::string volume = os::to_display(plan.space.volume);
    int status = 0;
    switch (outcome.end) {
        case FillOutcome::End::Full:
            line(Stream::Out,
                 {"Free space overwritten on {volume}: {size}.",
                  "Freier Platz auf {volume} \u00fcberschrieben: {size}."},
                 {volume, format_size(outcome.overwritten)});
            break;
        case FillOutcome::End::Quota:
            line(Stream::Out, PARTLY, {format_size(outcome.overwritten), format_size(plan.space.available)});
            line(Stream::Out, {"  this user's disk quota ended the fill: the free space beyond it was not reached",
                               "  das Kontingent dieses Benutzers beendete das F\u00fcllen: der freie Platz dahinter "
                               "wurde nicht erreicht"});
            break;
        case FillOutcome::End::Stopped:
            line(Stream::Err, PARTLY, {format_size(outcome.overwritten), format_size(plan.space.available)});
            line(Stream::Err, {"  stopped on request", "  auf Wunsch angehalten"});
            status = 1;
            break;
        case FillOutcome::End::Failed:
            line(Stream::Err, PARTLY, {format_size(outcome.overwritten), format_size(plan.space.available)});
            line(Stream::Err, {"  the fill failed: {error}", "  das F\u00fcllen schlug fehl: {error}"},
                 {describe_io_error(outcome.error.value_or(os::OsError::found(os::ErrorKind::Other)))});
            status = 1;
            break;
    }
    if (outcome.records != 0) {
        line(Stream::Out,
             {"  {count} free records of the file table overwritten",
              "  {count} freie Eintr\u00e4ge der Dateitabelle \u00fcberschrieben"},
             {std::to_string(outcome.records)});
    }
    write_not_reached(Stream::Out, plan);
    if (note) os::write_line(note->kind == JournalNote::Kind::Failed ? Stream::Err : Stream::Out, journal_line(*note));
    if (note && note->kind == JournalNote::Kind::Failed) status = 1;
    if (!output_written()) status = 1;
    os::flush(Stream::Err);
    if (os::write_error(Stream::Err)) status = 1;
    os::report_done();
    return status;
}

}  // namespace

int run_console_free_space(const os::PathString& path, bool dry_run) {
    const VolumePlan plan = plan_free_space(os::real_fs(), os::real_fill_disk(), os::real_journal(), path);
    if (plan.refusal) {
        line(Stream::Err,
             {"\u2717 Free space NOT overwritten: {path} \u2013 {reason}",
              "\u2717 Freier Platz NICHT \u00fcberschrieben: {path} \u2013 {reason}"},
             {os::to_display(path), describe(*plan.refusal)});
        return 1;
    }
    write_review(plan);
    if (dry_run) {
        line(Stream::Out, {"(--dry-run: nothing written)", "(--dry-run: nichts geschrieben)"});
        return output_written() ? 0 : 1;
    }
    if (!plan_shown()) return 1;
    if (!typed_confirmation({"\nType \u201cyes\u201d to overwrite the free space: ",
                             "\nZum \u00dcberschreiben des freien Platzes \u201eja\u201c eingeben: "},
                            {"Cancelled. Nothing written.", "Abgebrochen. Nichts geschrieben."}))
        return 1;
    return fill_volume(plan);
}

}  // namespace quelm
