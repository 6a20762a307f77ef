#pragma once
// The console's free-space run: the review of the volume, the confirmation,
// the fill and its report.

#include "os/path.h"

namespace quelm {

// Plans the volume that the folder `path` lies on, shows what the fill
// reaches and what not, asks for the confirmation word at an interactive
// console (never with `dry_run`), fills and reports. Returns the exit
// status: 1 when refused, cancelled, stopped or failed, else 0.
int run_console_free_space(const os::PathString& path, bool dry_run);

}  // namespace quelm
