#pragma once
// Starts a built program as a child process with a controlled environment and
// standard input, and captures what it writes and its exit status.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelm::test {

// What the child's standard input is.
enum class Input {
    NullDevice,  // end of input at once, not interactive
    File,        // a file holding `input_data`
    Pipe,        // a pipe fed with `input_data`, then closed
};

struct ChildRun {
    // Arguments after the program name. POSIX: passed as bytes. Windows: UTF-8
    // converted to UTF-16, where the generalized UTF-8 form of a lone surrogate
    // (ED A0 80 ... ED BF BF) becomes that unpaired surrogate.
    std::vector<std::string> args;
    // Changes to the inherited environment, in order: a value sets the
    // variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    Input input = Input::NullDevice;
    std::string input_data;
    std::filesystem::path cwd;  // empty: the test's own
};

struct ChildResult {
    int status = -1;  // exit status; -1 if the program could not be started or did not exit normally
    std::string out;
    std::string err;
};

// Runs `exe` to its end (POSIX: the path as given; Windows: a Linux path under
// Wine is reached through its Z: drive).
ChildResult run_program(const std::filesystem::path& exe, const ChildRun& run);

// The built deliverables (QUELM_EXE / QUELMW_EXE).
std::filesystem::path quelm_exe();
std::filesystem::path quelmw_exe();
inline ChildResult run_quelm(const ChildRun& run) { return run_program(quelm_exe(), run); }

// A child at a pseudo-terminal: its standard input, output and error are the
// terminal. Supported on POSIX only (`terminal_supported()`).
struct TerminalSession {
    // Everything the child wrote before `wait_for` appeared (inclusive), then
    // `typed` is sent; with `end_input` an end-of-input follows. `output` holds
    // all the child wrote (standard output and error together, as the terminal
    // shows it, "\r\n" line ends).
    std::string wait_for;
    std::string typed;
    bool end_input = false;
    // Called once `wait_for` has appeared, right before `typed` is sent.
    std::function<void()> before_typing;
    // Once `signal_after` has appeared after `typed` was sent, each signal is
    // sent to the child this many milliseconds later (POSIX signal numbers).
    std::string signal_after;
    std::vector<std::pair<int /*ms*/, int /*signal*/>> signals;
    // The terminal's width in columns (24 rows); 0: what the system gives a new terminal.
    unsigned short columns = 0;
};
// quelm's confirmation prompt answered with the English word (for runs with QUELM_LANG=en).
inline TerminalSession confirm_deletion() {
    TerminalSession session;
    session.wait_for = "to delete: ";
    session.typed = "yes\n";
    return session;
}

bool terminal_supported();
// The tests run under Wine, not on Windows itself (always false on POSIX).
bool running_under_wine();
ChildResult run_in_terminal(const std::filesystem::path& exe, const ChildRun& run, const TerminalSession& session);

}  // namespace quelm::test
