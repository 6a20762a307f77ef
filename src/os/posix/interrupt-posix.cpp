// Stop requests by signal (POSIX).
#include <signal.h>

#include <atomic>

#include "os/interrupt.h"

namespace quelm::os {
namespace {

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first signal asks the run to stop; the second ends the process the
// way the signal always has.
void on_stop_signal(int sig) {
    if (!stop_flag.exchange(true)) return;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : STOP_SIGNALS) sigaddset(&action.sa_mask, sig);
    // Interrupted system calls go on; the run looks at the flag between its steps.
    action.sa_flags = SA_RESTART;
    for (int sig : STOP_SIGNALS) ::sigaction(sig, &action, nullptr);
}

bool stop_requested() { return stop_flag.load(); }

void report_done() {}

}  // namespace quelm::os
