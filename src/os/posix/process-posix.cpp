// Process-level facilities on POSIX.
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "os/backend.h"
#include "os/posix/util-posix.h"
#include "os/process.h"

// POSIX leaves this declaration to the program. It is handed to execve so the opener sees the same
// environment as this process.
extern char** environ;

namespace quelm::os {

std::vector<PathString> arguments(int argc, char** argv) {
    std::vector<PathString> out;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

std::optional<PathString> get_env(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing comes back as an empty string, distinct from nullopt for an unset
    // one.
    if (value == nullptr) return std::nullopt;
    return PathString(value);
}

std::optional<std::string> system_language_setting() {
    // The order is the locale precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. An
    // empty value counts as unset and the next name is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return std::string(value);
    }
    return std::nullopt;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::int64_t system_time_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Counts in units of 100 ns: 1.5 s after the Unix epoch is 15,000,000 before the constant
    // shifts the zero point.
    return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100 + UNIX_EPOCH_IN_1601_UNITS;
}

// Unaffected by changes to the wall clock, but its zero point is arbitrary, so only differences
// between two readings mean anything.
std::int64_t monotonic_now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_ms(unsigned milliseconds) {
    // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
    // becomes 1 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
    // Each retry sleeps what is left of the time.
    posix::retry_after_signal(-1, ::nanosleep, &left, &left);
}

namespace {
void* run_body(void* raw) {
    // Takes over the function object that start_detached_thread allocated, and frees it when the
    // body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}

// The program `name` as execvp would find it, resolved before forking so the
// child only has to call async-signal-safe functions.
std::optional<std::string> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr && path[0] != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry in PATH stands for the current directory; a colon at the end yields one
        // such entry too.
        std::string candidate(dir.empty() ? std::string_view(".") : dir);
        candidate += '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}
}  // namespace

bool start_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    const long reported_page = ::sysconf(_SC_PAGESIZE);
    const std::size_t page = reported_page > 0 ? static_cast<std::size_t>(reported_page) : 4096;
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t stack = stack_bytes < minimum ? minimum : stack_bytes;
    // Rounds up to whole pages, since some systems refuse other sizes: 20,000 bytes with 4096-byte
    // pages become 5 pages, 20,480 bytes.
    stack = (stack + page - 1) / page * page;
    ::pthread_attr_setstacksize(&attr, stack);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // On the heap because this call can return before the thread has run. Once pthread_create
    // succeeds, run_body owns the object and it must not be touched here.
    auto* owned = new std::function<void()>(std::move(body));
    pthread_t thread;
    const int rc = ::pthread_create(&thread, &attr, &run_body, owned);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so run_body will never free it.
        delete owned;
        return false;
    }
    return true;
}

void open_web_address(std::string_view address) {
    const std::optional<std::string> program = find_program("xdg-open");
    if (!program) return;
    // The argument strings are built before forking, because allocating memory in the child of a
    // threaded process could deadlock on a lock another thread held.
    std::string arg0 = "xdg-open";
    std::string arg1(address);
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    // Two forks: the middle child exits at once and is reaped here, so the
    // opener is adopted by init and never lingers as our zombie.
    const pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle == 0) {
        // If this second fork fails, the middle child just exits; the caller is not told that
        // nothing was opened.
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::setsid();
            // Ignored here for our own output; the browser expects the usual disposition.
            ::signal(SIGPIPE, SIG_DFL);
            ::execve(program->c_str(), argv, environ);
            ::_exit(127);
        }
        ::_exit(0);
    }
    // Waits only for the middle child, so the call does not last as long as the opener; the status
    // is not looked at.
    int status = 0;
    posix::retry_after_signal(-1, ::waitpid, middle, &status, 0);
}

}  // namespace quelm::os
