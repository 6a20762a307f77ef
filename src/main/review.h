#pragma once
// The console front end: review of the plan, confirmation, run and report.

#include <vector>

#include "main/options.h"
#include "os/path.h"
#include "os/console.h"
#include "plan/plan.h"
#include "wipe/run.h"

namespace quelm {

// Plans the line's paths, lists what will not be touched and what will be
// deleted (as JSON Lines with `json`), and asks for the confirmation word at
// an interactive console (never with `dry_run`); with `confirm_plan` it asks
// nothing and runs only if the plan's digest is that one. Returns the exit
// status: 0 or 1.
int run_console_review(const CommandLine& line);

// Deletes a confirmed plan on this thread and reports the outcome (as JSON
// Lines with `json`, each entry as it ends). Returns 1 if any entry was not
// deleted, else 0.
int run_console_deletion(const Plan& plan, bool json = false);

// The report of a run: what was deleted, then what was not (on standard
// error). `ok` takes the lines of what was deleted.
void write_outcome(const Outcome& outcome, os::Stream ok);
// Of that report the lines on standard error alone: the journals that could
// not be cleared and the entries not deleted.
void write_outcome_errors(const Outcome& outcome);
// Sends standard output on and tells whether everything written to it so far
// reached its reader; if not, says so on standard error ("Output could not be
// written") and returns false.
bool output_written();

// Plans with at most this many entries are listed entry by entry.
inline constexpr std::size_t LIST_LIMIT = 40;

}  // namespace quelm
