#pragma once
// The console front end: review of the plan, confirmation, run and report.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "main/options.h"

#include "os/path.h"
#include "os/console.h"
#include "os/fs.h"
#include "os/protect.h"
#include "os/readback.h"
#include "plan/plan.h"
#include "wipe/run.h"

namespace quelm {

// What the console review plans on and deletes with: the real file system,
// protected locations, disk and random source, as the program hands them in.
struct ConsoleSystem {
    os::PlanningFs& fs;
    const os::ProtectedLocations& protected_locations;
    os::Disk disk;
    os::EntropySource& entropy;
    os::ReadBackDisk* read_back = nullptr;  // where --verify reads each overwrite back; none: it cannot
};

// Plans the line's paths, lists what will not be touched and what will be
// deleted (as JSON Lines with `json`), and asks for the confirmation word at
// an interactive console (never with `dry_run`); with `confirm_plan` it asks
// nothing and runs only if the plan's digest is that one. Returns the exit
// status: 0 or 1.
int run_console_review(const ConsoleSystem& system, const CommandLine& line);

// Whether standard output and standard error both reached their readers
// whole so far: a plan shown in part is not shown.
bool plan_shown();

// Asks for the confirmation word at an interactive console with `prompt`;
// says `cancelled` for another answer. False, with its reason said, when
// there is no interactive input, the prompt could not be written or the
// answer was not the word. The prompt and the answer's echo go to `dialogue`.
bool typed_confirmation(const BiText& prompt, const BiText& cancelled, os::Stream dialogue = os::Stream::Out);

// What the command line asks of a review.
struct ReviewMode {
    bool dry_run = false;
    bool json = false;                        // JSON Lines on standard output
    std::optional<std::string> confirm_plan;  // the digest that confirms, instead of a typed answer
    bool verify = false;                      // the run reads each overwrite back
};

// How a review other than that of given paths names what it deletes.
struct ReviewShape {
    // Writes the lines that list what will be deleted; none: the plan's entries.
    std::function<void(const Plan&)> list;
    // How a refused item's or an entry's path is shown in the review's
    // refusals and in the report; none: the path itself.
    std::function<std::string(const os::PathString&)> shown;
    // After the run, before the process reports done; returns false where it failed.
    std::function<bool()> after_run;
};

// Reviews, confirms and runs a plan already made, as run_console_review
// does. Returns the exit status: 0 or 1.
int review_plan(const ConsoleSystem& system, const Plan& plan, const ReviewMode& mode, const ReviewShape& shape);

// Deletes a confirmed plan on this thread and reports the outcome (as JSON
// Lines with `json`, each entry as it ends; with `verify` each overwrite read
// back). Returns 1 if any entry was not
// deleted, else 0.
int run_console_deletion(const ConsoleSystem& system, const Plan& plan, const ReviewShape& shape = {},
                         bool json = false, bool verify = false);

// The report of a run: what was deleted, then what was not (on standard
// error). `ok` takes the lines of what was deleted.
void write_outcome(const Outcome& outcome, os::Stream ok,
                   const std::function<std::string(const os::PathString&)>& shown = {});
// Of that report the lines on standard error alone: the journals that could
// not be cleared and the entries not deleted.
void write_outcome_errors(const Outcome& outcome, const std::function<std::string(const os::PathString&)>& shown = {});
// Sends standard output on and tells whether everything written to it so far
// reached its reader; if not, says so on standard error ("Output could not be
// written") and returns false.
bool output_written();

// Plans with at most this many entries are listed entry by entry.
inline constexpr std::size_t LIST_LIMIT = 40;

}  // namespace quelm
