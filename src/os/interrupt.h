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
// Blocks the calling thread until a stop has been requested: a thread that
// passes the request on to a loop waiting for other things (the window's).
void wait_for_stop_request();
// Ends the process as the first request would have ended it without the
// handlers (POSIX: the same signal, default action); nothing when there was
// none, or on Windows.
void end_as_requested();
// Whether standard error is a terminal or a file: a window's report written
// there reaches someone.
bool stderr_reaches_reader();
// The report is out: on Windows a console that is being closed may now end
// the process (its close handler waits for this, a few seconds at most).
// Nothing on POSIX.
void report_done();

}  // namespace quelm::os
