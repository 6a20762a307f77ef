#include "main/review.h"

#include <string>

#include "lang/lang.h"
#include "os/console.h"
#include "plan/media.h"
#include "wipe/run.h"

namespace quelm {
namespace {

using os::Stream;

void line(Stream stream, const BiText& text, std::initializer_list<std::string_view> values = {}) {
    os::write_line(stream, format_text(pick(text), values));
}

std::string number(std::uint64_t n) { return std::to_string(n); }

// The console shows nothing while the run goes on.
class SilentObserver final : public RunObserver {};

}  // namespace

int run_console_review(const std::vector<os::PathString>& paths, bool dry_run) {
    const Plan plan = build_plan(paths);

    for (const Skipped& item : plan.skipped) {
        line(Stream::Err,
             {"\u2717 NOT touched: {path} \u2013 {reason}", "\u2717 NICHT angefasst: {path} \u2013 {reason}"},
             {os::to_display(item.path), item.reason});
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
    if (!plan.media.empty()) os::write_line(Stream::Out, "");
    for (const os::Medium& medium : plan.media) os::write_line(Stream::Out, medium_note(medium));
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
    if (dry_run) {
        line(Stream::Out, {"(--dry-run: nothing deleted)", "(--dry-run: nichts gel\u00f6scht)"});
        return 0;
    }

    if (!os::stdin_is_interactive()) {
        line(Stream::Err, {"No interactive input \u2013 aborting. (Confirmation is required.)",
                           "Keine interaktive Eingabe \u2013 Abbruch. (Best\u00e4tigung ist Pflicht.)"});
        return 1;
    }
    os::write_text(Stream::Out,
                   pick({"\nType \u201cyes\u201d to delete: ", "\nZum L\u00f6schen \u201eja\u201c eingeben: "}));
    os::flush(Stream::Out);

    // A read error or invalid UTF-8 counts as an empty answer.
    const std::string answer = os::read_line().value_or(std::string());
    const std::string_view word = pick({"yes", "ja"});
    if (trim_unicode_space(answer) != word) {
        line(Stream::Out, {"Cancelled. Nothing deleted.", "Abgebrochen. Nichts gel\u00f6scht."});
        return 1;
    }
    return run_console_deletion(plan);
}

int run_console_deletion(const Plan& plan) {
    SilentObserver observer;
    const Outcome outcome = run_plan(plan.entries, plan.bytes, observer);

    // Only where the old bytes were reached is a deletion a secure one.
    const std::uint64_t secure = outcome.deleted - outcome.old_content_may_remain;
    if (secure != 0 || outcome.old_content_may_remain == 0)
        line(Stream::Out, {"{deleted} entries securely deleted.", "{deleted} Eintr\u00e4ge sicher gel\u00f6scht."},
             {number(secure)});
    if (outcome.old_content_may_remain != 0)
        line(Stream::Out, DELETED_OLD_CONTENT_MAY_REMAIN, {number(outcome.old_content_may_remain)});
    for (const os::PathString& path : outcome.name_only) {
        line(Stream::Out, {"  name removed only (hard link): {path}", "  nur Name entfernt (Hardlink): {path}"},
             {os::to_display(path)});
    }
    for (const Failure& failure : outcome.failures) {
        line(Stream::Err, {"  NOT deleted: {path} \u2013 {reason}", "  NICHT gel\u00f6scht: {path} \u2013 {reason}"},
             {os::to_display(failure.path), failure.reason});
    }
    return outcome.failures.empty() ? 0 : 1;
}

}  // namespace quelm
