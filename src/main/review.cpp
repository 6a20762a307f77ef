#include "main/review.h"

#include "main/console_progress.h"

#include <chrono>
#include <optional>
#include <string>

#include "lang/lang.h"
#include "os/console.h"
#include "os/interrupt.h"
#include "plan/media.h"
#include "plan/openers.h"
#include "wipe/run.h"

namespace quelm {
namespace {

using os::Stream;

void line(Stream stream, const BiText& text, std::initializer_list<std::string_view> values = {}) {
    os::write_line(stream, format_text(pick(text), values));
}

std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

constexpr BiText OUTPUT_FAILED{"Output could not be written: {error}",
                               "Ausgabe konnte nicht geschrieben werden: {error}"};

// A listing, prompt or report that did not reach its reader is an error of its
// own: said on standard error.
bool output_written() {
    os::flush(Stream::Out);
    if (auto error = os::write_error(Stream::Out)) {
        line(Stream::Err, OUTPUT_FAILED, {describe_io_error(*error)});
        os::flush(Stream::Err);
        return false;
    }
    return true;
}

// The refusals went out on standard error as well: a plan shown in part is not shown.
bool plan_shown() {
    if (!output_written()) return false;
    os::flush(Stream::Err);
    return !os::write_error(Stream::Err);
}

bool typed_confirmation(const BiText& prompt, const BiText& cancelled) {
    if (!os::stdin_is_interactive()) {
        line(Stream::Err, {"No interactive input \u2013 aborting. (Confirmation is required.)",
                           "Keine interaktive Eingabe \u2013 Abbruch. (Best\u00e4tigung ist Pflicht.)"});
        return false;
    }
    os::write_text(Stream::Out, pick(prompt));
    if (!output_written()) return false;

    // A read error or invalid UTF-8 counts as an empty answer.
    const std::string answer = os::read_line().value_or(std::string());
    const std::string_view word = pick({"yes", "ja"});
    if (trim_unicode_space(answer) != word) {
        line(Stream::Out, cancelled);
        return false;
    }
    return true;
}

int run_console_review(const std::vector<os::PathString>& paths, bool dry_run, bool verify) {
    const Plan plan = build_plan(PlanContext{os::real_fs(), os::protected_locations()}, paths);

    for (const Skipped& item : plan.skipped) {
        line(Stream::Err,
             {"\u2717 NOT touched: {path} \u2013 {reason}", "\u2717 NICHT angefasst: {path} \u2013 {reason}"},
             {os::to_display(item.path), describe(item.reason)});
    }
    if (plan.entries.empty()) {
        line(Stream::Err, {"Nothing to delete.", "Nichts zu l\u00f6schen."});
        return 1;
    }

    line(Stream::Out,
         {"\nThe following will be PERMANENTLY deleted:", "\nFolgendes wird ENDG\u00dcLTIG gel\u00f6scht:"});
    if (plan.entries.size() <= LIST_LIMIT) {
        for (const PlanEntry& entry : plan.entries) os::write_line(Stream::Out, "  " + os::to_display(entry.path));
    } else {
        for (const os::PathString& target : plan.selected)
            line(Stream::Out, {"  {path}  (incl. contents)", "  {path}  (inkl. Inhalt)"}, {os::to_display(target)});
    }
    // Said here, before the counts and the question, for the volumes where it holds.
    if (!plan.media.empty() || !plan.openers_unseen.empty()) os::write_line(Stream::Out, "");
    for (const os::Medium& medium : plan.media) os::write_line(Stream::Out, medium_note(medium));
    for (const os::PathString& volume : plan.openers_unseen) os::write_line(Stream::Out, unseen_openers_note(volume));
    line(Stream::Out,
         {"\n{files} file(s), {folders} folder(s), {links} link(s), {size} to overwrite.",
          "\n{files} Datei(en), {folders} Ordner, {links} Link(s), {size} zu \u00fcberschreiben."},
         {number(plan.files), number(plan.folders), number(plan.links), format_size(plan.bytes)});
    if (plan.hardlinked != 0) {
        line(Stream::Out,
             {"{hardlinked} file(s) with hard links: only the name is removed.",
              "{hardlinked} Datei(en) mit Hardlinks: nur der Name wird entfernt."},
             {number(plan.hardlinked)});
    }
    if (plan.read_only_layer != 0 && plan.entries.size() <= LIST_LIMIT) {
        for (const PlanEntry& entry : plan.entries)
            if (entry.read_only_layer) line(Stream::Out, READ_ONLY_LAYER, {os::to_display(entry.path)});
    } else if (plan.read_only_layer != 0) {
        line(Stream::Out, READ_ONLY_LAYER_COUNT, {number(plan.read_only_layer)});
    }
    if (dry_run) {
        line(Stream::Out, {"(--dry-run: nothing deleted)", "(--dry-run: nichts gel\u00f6scht)"});
        return output_written() ? 0 : 1;
    }
    // Never ask about a plan the user could not see.
    if (!plan_shown()) return 1;

    if (!typed_confirmation({"\nType \u201cyes\u201d to delete: ", "\nZum L\u00f6schen \u201eja\u201c eingeben: "},
                            {"Cancelled. Nothing deleted.", "Abgebrochen. Nichts gel\u00f6scht."}))
        return 1;
    return run_console_deletion(plan, verify);
}

int run_console_deletion(const Plan& plan, bool verify) {
    // From here on Ctrl-C and the like stop the run at its next step instead of ending the process.
    os::install_stop_handlers();
    ConsoleObserver observer(os::stderr_is_terminal(), [](const ConsoleObserver::Counts& c) {
        return format_text(
            pick({"{done} / {total} entries \u00b7 {written} of {size} \u00b7 {rate}/s",
                  "{done} / {total} Eintr\u00e4ge \u00b7 {written} von {size} \u00b7 {rate}/s"}),
            {number(c.done), number(c.total), format_size(c.bytes_done), format_size(c.bytes_total),
             format_size(c.rate)});
    });
    const Outcome outcome = run_plan(plan.entries, plan.bytes, os::real_disk(), os::real_fs(), observer,
                                     verify ? &os::real_read_back() : nullptr);
    observer.erase();

    write_outcome(outcome, Stream::Out);
    int status = run_succeeded(outcome) ? 0 : 1;
    if (!output_written()) status = 1;
    os::flush(Stream::Err);
    if (os::write_error(Stream::Err)) status = 1;
    os::report_done();
    return status;
}

void write_outcome(const Outcome& outcome, os::Stream ok) {
    if (reports_securely_deleted(outcome)) line(ok, SECURELY_DELETED, {number(securely_deleted(outcome))});
    if (outcome.old_content_may_remain != 0)
        line(ok, DELETED_OLD_CONTENT_MAY_REMAIN, {number(outcome.old_content_may_remain)});
    if (outcome.names_may_remain != 0) line(ok, NAMES_MAY_REMAIN, {number(outcome.names_may_remain)});
    for (const JournalNote& note : outcome.journals)
        if (note.content_kept != 0)
            line(ok, JOURNAL_CONTENT_KEPT, {number(note.content_kept), os::to_display(note.volume)});
    if (!outcome.name_only.empty()) line(ok, HARD_LINKS_KEPT, {number(outcome.name_only.size())});
    for (const os::PathString& path : outcome.name_only) {
        line(ok, {"  name removed only (hard link): {path}", "  nur Name entfernt (Hardlink): {path}"},
             {os::to_display(path)});
    }
    for (const os::PathString& path : outcome.read_only_layer) line(ok, READ_ONLY_LAYER, {os::to_display(path)});
    for (const os::PathString& path : outcome.gained_name)
        os::write_line(ok, "  " + format_text(pick(GAINED_NAME), {os::to_display(path)}));
    for (const os::PathString& path : outcome.opened_meanwhile)
        os::write_line(ok, "  " + format_text(pick(OPENED_MEANWHILE), {os::to_display(path)}));
    if (outcome.verified_at_old_blocks != 0)
        line(ok, VERIFIED_AT_OLD_BLOCKS, {number(outcome.verified_at_old_blocks)});
    if (outcome.verified_by_reading_back != 0)
        line(ok, VERIFIED_BY_READING_BACK, {number(outcome.verified_by_reading_back)});
    if (!outcome.not_verified.empty()) line(ok, NOT_VERIFIED_COUNT, {number(outcome.not_verified.size())});
    for (const os::PathString& path : outcome.old_content_found)
        os::write_line(ok, "  " + format_text(pick(OLD_CONTENT_FOUND), {os::to_display(path)}));
    for (const Outcome::NotVerified& entry : outcome.not_verified) {
        os::write_line(ok, "  " + format_text(pick(NOT_VERIFIED),
                                              {os::to_display(entry.path), std::string(pick(unverified_text(entry.why)))}));
    }
    for (const JournalNote& note : outcome.journals)
        os::write_line(note.kind == JournalNote::Kind::Failed ? Stream::Err : ok, journal_line(note));
    for (const Failure& failure : outcome.failures) {
        line(Stream::Err, {"  NOT deleted: {path} \u2013 {reason}", "  NICHT gel\u00f6scht: {path} \u2013 {reason}"},
             {os::to_display(failure.path), describe(failure.reason)});
    }
}

}  // namespace quelm
