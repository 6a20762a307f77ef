#pragma once
// The console front end: review of the plan, confirmation, run and report.

#include <vector>

#include "os/path.h"
#include "os/console.h"
#include "plan/plan.h"
#include "wipe/run.h"

namespace quelm {

// Plans `paths`, lists what will not be touched and what will be deleted, and
// asks for the confirmation word at an interactive console (never with
// `dry_run`); with `verify` the run reads each overwrite back. Returns the
// exit status: 0 or 1.
int run_console_review(const std::vector<os::PathString>& paths, bool dry_run, bool verify = false);

// Whether standard output and standard error both reached their readers
// whole so far: a plan shown in part is not shown.
bool plan_shown();

// Asks for the confirmation word at an interactive console with `prompt`;
// says `cancelled` for another answer. False, with its reason said, when
// there is no interactive input, the prompt could not be written or the
// answer was not the word.
bool typed_confirmation(const BiText& prompt, const BiText& cancelled);

// Deletes a confirmed plan on this thread and reports the outcome. Returns 1
// if any entry was not deleted, else 0.
int run_console_deletion(const Plan& plan, bool verify = false);

// The report of a run: what was deleted, then what was not (on standard
// error). `ok` takes the lines of what was deleted.
void write_outcome(const Outcome& outcome, os::Stream ok);
// Sends standard output on and tells whether everything written to it so far
// reached its reader; if not, says so on standard error ("Output could not be
// written") and returns false.
bool output_written();

// Plans with at most this many entries are listed entry by entry.
inline constexpr std::size_t LIST_LIMIT = 40;

}  // namespace quelm
