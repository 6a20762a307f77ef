#pragma once
// Stopping a console run on the user's request. The first request (Ctrl-C,
// SIGTERM, SIGHUP, SIGQUIT; on Windows Ctrl-C, Ctrl-Break and the console's close)
// only sets a flag that the run looks at between its steps, so it can end
// cleanly and report; a second request ends the process at once.

namespace quelm::os {

// Installs the handlers; from then on the first request sets the stop flag.
void install_stop_handlers();
// A stop has been requested since install_stop_handlers. Safe from any thread.
bool stop_requested();
// The report is out: on Windows a console that is being closed may now end
// the process (its close handler waits for this, a few seconds at most).
// Nothing on POSIX.
void report_done();

}  // namespace quelm::os
