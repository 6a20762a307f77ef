// Stop requests by signal (POSIX).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/interrupt.h"

namespace quelm::os {
namespace {

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

// The signal that asked first; set before stop_flag, so that whoever sees the
// flag also sees which signal it was.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// Written once by the first request, for wait_for_stop_request.
int wake_pipe[2] = {-1, -1};

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first signal asks the run to stop; the second ends the process the
// way the signal always has.
void on_stop_signal(int sig) {
    int none = 0;
    if (first_signal.compare_exchange_strong(none, sig)) {
        stop_flag.store(true);
        const int saved = errno;
        const char byte = 1;
        if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &byte, 1);
        errno = saved;
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void install_stop_handlers() {
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : STOP_SIGNALS) sigaddset(&action.sa_mask, sig);
    // Interrupted system calls go on; the run looks at the flag between its steps.
    action.sa_flags = SA_RESTART;
    for (int sig : STOP_SIGNALS) ::sigaction(sig, &action, nullptr);
}

bool stop_requested() { return stop_flag.load(); }

void wait_for_stop_request() {
    while (!stop_flag.load()) {
        char byte = 0;
        if (wake_pipe[0] >= 0) {
            const ssize_t n = ::read(wake_pipe[0], &byte, 1);
            if (n == 1 || (n < 0 && errno == EINTR)) continue;
        }
        // No pipe: look now and then.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void end_as_requested() {
    const int sig = first_signal.load();
    if (sig == 0) return;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool stderr_reaches_reader() {
    struct stat st {};
    return ::isatty(STDERR_FILENO) == 1 || (::fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode));
}

void report_done() {}

}  // namespace quelm::os
