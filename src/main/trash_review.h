#pragma once
// The console review of the Recycle Bin / Trash (--trash): every item shown
// by where it came from, planned with its record as the ordinary plan.

#include "main/review.h"
#include "os/trash.h"
#include "plan/trash.h"

namespace quelm {

// Plans, on `system`, every item of the trash folders `fs` names with its record, reviews,
// confirms and runs the plan as the review of given paths does; "The trash
// is empty." and status 1 where there is nothing in them. Returns the exit
// status: 0 or 1.
int run_console_trash(const ConsoleSystem& system, os::TrashFs& fs, bool dry_run);

}  // namespace quelm
