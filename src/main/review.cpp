/*
 * Shows a deletion plan, obtains consent, runs it and reports what happened, as text or as JSON
 * Lines. run_console_review builds the plan, review_plan lists it and asks for the typed word or
 * compares the digest, and run_console_deletion does the run and writes the report. Between these
 * steps the output streams are checked, because a plan that did not reach its reader must not be
 * run. The int results are exit statuses: 0 for success or a dry run that was shown, 1 for a
 * refusal, a cancellation or a failure.
 */
#include "main/review.h"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "lang/lang.h"
#include "main/console_progress.h"
#include "main/json.h"
#include "os/console.h"
#include "os/interrupt.h"
#include "plan/digest.h"
#include "plan/media.h"
#include "plan/openers.h"
#include "wipe/run.h"

namespace quelm {
namespace {

using os::Stream;

// The values carry no names, so they fill the braces by position: both languages must keep their
// placeholders in the same order. The views may point into temporaries such as number(n), which
// live until the call ends.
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
    // Flushed before the error is queried, so that text still in the buffer counts as well.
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
    // No message on failure: standard error is the very stream that failed.
    return !os::write_error(Stream::Err);
}

// True only for the exact word of the chosen language, after trimming: " yes " passes in English,
// while "Yes", "y" and "ja" do not. Every other way out, from a missing terminal to a lost reader,
// returns false, and the caller then deletes nothing.
bool typed_confirmation(const BiText& prompt, const BiText& cancelled, Stream dialogue) {
    // Tested before anything is read, so a "yes" piped into standard input does not count as
    // consent.
    if (!os::stdin_is_interactive()) {
        line(Stream::Err, {"No interactive input \u2013 aborting. (Confirmation is required.)",
                           "Keine interaktive Eingabe \u2013 Abbruch. (Best\u00e4tigung ist Pflicht.)"});
        return false;
    }
    os::write_text(dialogue, pick(prompt));
    // Standard output is flushed by output_written below; another dialogue stream needs its own
    // flush, or the user would wait before an unseen prompt.
    if (dialogue != Stream::Out) os::flush(dialogue);
    os::check_reader(Stream::Out);
    if (!output_written() || os::write_error(dialogue)) return false;

    // A read error or invalid UTF-8 counts as an empty answer.
    const std::string answer = os::read_line().value_or(std::string());
    // The answer counts only for a review that reached its reader: one that
    // left while the user typed took the listing and the prompt with it.
    os::check_reader(Stream::Out);
    if (!output_written()) return false;
    const std::string_view word = pick({"yes", "ja"});
    if (trim_unicode_space(answer) != word) {
        line(dialogue, cancelled);
        return false;
    }
    return true;
}

namespace {

// The human listing: the refusals on standard error, then what will be deleted.
void show_plan(const Plan& plan, const ReviewShape& shape) {
    for (const Skipped& item : plan.skipped) {
        line(Stream::Err,
             {"\u2717 NOT touched: {path} \u2013 {reason}", "\u2717 NICHT angefasst: {path} \u2013 {reason}"},
             {shape.shown ? shape.shown(item.path) : os::to_display(item.path), describe(item.reason)});
    }
    // With no entries the refusals above are the whole listing; review_plan then says that there
    // is nothing to delete.
    if (plan.entries.empty()) return;

    line(Stream::Out,
         {"\nThe following will be PERMANENTLY deleted:", "\nFolgendes wird ENDG\u00dcLTIG gel\u00f6scht:"});
    // A list function from the caller replaces both forms below. Otherwise a plan of up to
    // LIST_LIMIT entries is listed entry by entry, and a larger one only by the targets the user
    // selected.
    if (shape.list) {
        shape.list(plan);
    } else if (plan.entries.size() <= LIST_LIMIT) {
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
    // The same limit as for the listing: a small plan names each affected path, a large one gives
    // only their number.
    if (plan.read_only_layer != 0 && plan.entries.size() <= LIST_LIMIT) {
        for (const PlanEntry& entry : plan.entries)
            if (entry.read_only_layer) line(Stream::Out, READ_ONLY_LAYER, {os::to_display(entry.path)});
    } else if (plan.read_only_layer != 0) {
        line(Stream::Out, READ_ONLY_LAYER_COUNT, {number(plan.read_only_layer)});
    }
}

constexpr BiText NO_DIGEST_MADE{"The plan's digest could not be computed: {error} \u2013 nothing deleted.",
                                "Der Digest des Plans lie\u00df sich nicht berechnen: {error} \u2013 nichts gel\u00f6scht."};
constexpr BiText NOT_CONFIRMED_PLAN{
    "The plan is not the one confirmed (its digest is {digest}, confirmed was {confirmed}) \u2013 nothing deleted.",
    "Der Plan ist nicht der best\u00e4tigte (sein Digest ist {digest}, best\u00e4tigt war {confirmed}) \u2013 nichts "
    "gel\u00f6scht."};

}  // namespace

int run_console_review(const ConsoleSystem& system, const CommandLine& command_line) {
    const Plan plan = build_plan(PlanContext{system.fs, system.protected_locations}, command_line.paths);
    // The empty shape sets no functions, so paths are shown by to_display, the standard listing is
    // used and no step follows the run.
    return review_plan(system, plan, ReviewMode{command_line.dry_run, command_line.json, command_line.confirm_plan, command_line.verify}, {});
}

// The order of the steps matters: listing, digest, empty plan, dry run, check that the plan was
// seen, consent, run. Each early return leaves before run_console_deletion, so nothing is deleted
// on those ways out.
int review_plan(const ConsoleSystem& system, const Plan& plan, const ReviewMode& mode, const ReviewShape& shape) {
    const bool json = mode.json;
    // The digest is taken beside the listing: the form of a large plan takes a while to hash.
    const bool wants_digest = json || mode.confirm_plan;
    // Two levels: an empty optional means the digest was not computed, a Result without a value
    // means that computing it failed.
    std::optional<os::Result<std::string>> made;
    std::thread hashing;
    if (wants_digest) {
        try {
            // `made` has no lock: the thread writes it, and this function does not touch it until
            // after the join. The plan is only read on both sides.
            hashing = std::thread([&plan, &made] { made.emplace(plan_digest(plan)); });
        } catch (const std::system_error&) {
            // No thread to be had: taken on this one below.
        }
    }
    if (json) {
        write_plan_json(plan);
    } else {
        show_plan(plan, shape);
    }
    // The join must stay ahead of the first look at `made`.
    if (hashing.joinable()) hashing.join();
    // Reached with `made` empty when the thread could not be started; the digest is then computed
    // here, after the listing.
    if (wants_digest && !made) made.emplace(plan_digest(plan));
    std::string digest;
    if (made && !*made) {
        line(Stream::Err, NO_DIGEST_MADE, {describe_io_error(made->error())});
        output_written();
        return 1;
    }
    // Without JSON or a confirmed digest `digest` stays empty, and no branch below reads it.
    if (made) digest = std::move(**made);
    // The summary carries the digest, so it has to wait for the join, while the entries could go
    // out earlier.
    if (json) write_plan_summary_json(plan, digest);
    // An empty plan ends with status 1 even in a dry run, and before the digests are compared.
    if (plan.entries.empty()) {
        line(Stream::Err, {"Nothing to delete.", "Nichts zu l\u00f6schen."});
        output_written();
        return 1;
    }
    if (mode.dry_run) {
        if (!json) line(Stream::Out, {"(--dry-run: nothing deleted)", "(--dry-run: nichts gel\u00f6scht)"});
        return output_written() ? 0 : 1;
    }
    // Never ask about, nor run, a plan the user could not see: text that
    // fitted into a pipe whose reader then went away reached nobody.
    os::check_reader(Stream::Out);
    if (!plan_shown()) return 1;

    // The digest alone decides; no answer is read.
    if (mode.confirm_plan) {
        // A plain text comparison, letter case included; the command line keeps the confirmed
        // digest in lower case.
        if (digest != *mode.confirm_plan) {
            if (json) write_mismatch_json(digest, *mode.confirm_plan);
            line(Stream::Err, NOT_CONFIRMED_PLAN, {digest, *mode.confirm_plan});
            output_written();
            return 1;
        }
        return run_console_deletion(system, plan, shape, json, mode.verify);
    }
    // Standard output carries only JSON there: the dialogue goes to standard error.
    if (!typed_confirmation({"\nType \u201cyes\u201d to delete: ", "\nZum L\u00f6schen \u201eja\u201c eingeben: "},
                            {"Cancelled. Nothing deleted.", "Abgebrochen. Nichts gel\u00f6scht."},
                            json ? Stream::Err : Stream::Out))
        return 1;
    return run_console_deletion(system, plan, shape, json, mode.verify);
}

// Runs the plan without any further question, so the caller must have obtained consent. The status
// begins with the run's own result and can only change from 0 to 1 afterwards, never back.
int run_console_deletion(const ConsoleSystem& system, const Plan& plan, const ReviewShape& shape, bool json,
                         bool verify) {
    // From here on Ctrl-C and the like stop the run at its next step instead of ending the process.
    os::install_stop_handlers();
    ConsoleObserver observer(os::stderr_is_terminal(), [](const ConsoleObserver::Counts& c) {
        return format_text(
            pick({"{done} / {total} entries \u00b7 {written} of {size} \u00b7 {rate}/s",
                  "{done} / {total} Eintr\u00e4ge \u00b7 {written} von {size} \u00b7 {rate}/s"}),
            {number(c.done), number(c.total), format_size(c.bytes_done), format_size(c.bytes_total),
             format_size(c.rate)});
    });
    JsonReport report;
    if (json) {
        observer.on_entry_result([&report](const PlanEntry& entry, const EntryResult& result) {
            report.entry(entry, result);
            // Flushed per entry, so that a script sees each result as it happens and not in one
            // block at the end.
            os::flush(Stream::Out);
        });
    }
    const Outcome outcome =
        run_plan(plan.entries, plan.bytes, system.disk, system.entropy, observer, verify ? system.read_back : nullptr);
    // The progress line goes before the report is written, so that the two do not mix on a
    // terminal.
    observer.erase();

    int status = run_succeeded(outcome) ? 0 : 1;
    // Called after a failed run too, since it does not depend on `status`; its false makes the
    // exit status 1.
    if (shape.after_run && !shape.after_run()) status = 1;
    if (json) {
        // The last object holds the status as known at this point. If writing the output fails
        // below, the process still ends with 1.
        report.finish(outcome, os::stop_requested(), status);
        // Failures appear on standard error in this mode as well; write_outcome in the other
        // branch prints them itself.
        write_outcome_errors(outcome, shape.shown);
    } else {
        write_outcome(outcome, Stream::Out, shape.shown);
    }
    if (!output_written()) status = 1;
    os::flush(Stream::Err);
    if (os::write_error(Stream::Err)) status = 1;
    os::report_done();
    return status;
}

// Counts and remarks go to `ok`, while failures go to standard error whatever `ok` is. `shown_as`
// may be empty; it changes how entry paths are worded, but volumes are always shown by to_display.
void write_outcome(const Outcome& outcome, os::Stream ok,
                   const std::function<std::string(const os::PathString&)>& shown_as) {
    const auto shown = [&](const os::PathString& path) { return shown_as ? shown_as(path) : os::to_display(path); };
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
             {shown(path)});
    }
    for (const os::PathString& path : outcome.read_only_layer) line(ok, READ_ONLY_LAYER, {shown(path)});
    for (const os::PathString& path : outcome.gained_name)
        os::write_line(ok, "  " + format_text(pick(GAINED_NAME), {shown(path)}));
    for (const os::PathString& path : outcome.opened_meanwhile)
        os::write_line(ok, "  " + format_text(pick(OPENED_MEANWHILE), {shown(path)}));
    if (outcome.verified_at_old_blocks != 0)
        line(ok, VERIFIED_AT_OLD_BLOCKS, {number(outcome.verified_at_old_blocks)});
    if (outcome.verified_by_reading_back != 0)
        line(ok, VERIFIED_BY_READING_BACK, {number(outcome.verified_by_reading_back)});
    if (!outcome.not_verified.empty()) line(ok, NOT_VERIFIED_COUNT, {number(outcome.not_verified.size())});
    for (const os::PathString& path : outcome.old_content_found)
        os::write_line(ok, "  " + format_text(pick(OLD_CONTENT_FOUND), {shown(path)}));
    for (const Outcome::NotVerified& entry : outcome.not_verified) {
        os::write_line(ok, "  " + format_text(pick(NOT_VERIFIED),
                                              {shown(entry.path), std::string(pick(unverified_text(entry.why)))}));
    }
    // Each journal note gets its line exactly once: here if its kind is not Failed, otherwise in
    // write_outcome_errors.
    for (const JournalNote& note : outcome.journals)
        if (note.kind != JournalNote::Kind::Failed) os::write_line(ok, journal_line(note));
    write_outcome_errors(outcome, shown_as);
}

// Shared by both modes: JSON output calls it directly, the text report through write_outcome. It
// writes nothing when there are no failed journals and no failures.
void write_outcome_errors(const Outcome& outcome, const std::function<std::string(const os::PathString&)>& shown_as) {
    const auto shown = [&](const os::PathString& path) { return shown_as ? shown_as(path) : os::to_display(path); };
    for (const JournalNote& note : outcome.journals)
        if (note.kind == JournalNote::Kind::Failed) os::write_line(Stream::Err, journal_line(note));
    for (const Failure& failure : outcome.failures) {
        line(Stream::Err, {"  NOT deleted: {path} \u2013 {reason}", "  NICHT gel\u00f6scht: {path} \u2013 {reason}"},
             {shown(failure.path), describe(failure.reason)});
    }
}

}  // namespace quelm
