// Child processes on POSIX: fork + execve, pipes read with poll, and forkpty
// for a pseudo-terminal.
#include "support/child.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace quelm::test {
namespace {

// Starts from this process's environment and applies run.env in order, so the last change to a
// name wins: setting A to "1" and then giving nullopt leaves A out. The map keeps one entry per
// name, and a nullopt for a name that is not set does nothing.
std::vector<std::string> child_environment(const ChildRun& run) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Splits at the first '=', so a value may hold more of them: "A=b=c" gives the name "A"
        // and the value "b=c".
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : run.env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// Everything execve needs, prepared before fork (no allocation in the child).
struct ExecArgs {
    std::string exe;
    std::vector<std::string> argv_store, env_store;
    std::vector<char*> argv, envp;

    // The pointer arrays point into the strings of argv_store and env_store, so each store is
    // filled completely before data() is taken: a later push_back could move the strings and leave
    // dangling pointers. The same holds for copying the object. execve finds the end of both
    // arrays by their closing null pointer.
    ExecArgs(const std::filesystem::path& program, const ChildRun& run) : exe(program.string()) {
        argv_store.push_back(exe);
        for (const auto& a : run.args) argv_store.push_back(a);
        env_store = child_environment(run);
        for (auto& a : argv_store) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env_store) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

// Runs in the forked child only. The change of folder comes first, so a relative program path is
// resolved against run.cwd. If either step fails, the parent sees exit status 127. _exit rather
// than exit keeps the child from flushing stdio buffers and running exit handlers copied from the
// test process.
[[noreturn]] void exec_child(const ExecArgs& args, const ChildRun& run) {
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
    execve(args.exe.c_str(), args.argv.data(), args.envp.data());
    _exit(127);
}

int wait_status(pid_t pid) {
    int status = 0;
    // A signal handled by the test process may interrupt the wait, which is then repeated. A child
    // that calls exit(3) gives 3; one ended by a signal gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Temporary file holding the standard input; unlinked at once, the descriptor stays.
int input_file(const std::string& data) {
    char name[] = "/tmp/quelm-test-input-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    // write may take fewer bytes than asked: with 10 bytes and a first result of 4, the next round
    // sends the remaining 6 from offset 4. Empty data skips the loop and leaves an empty file.
    for (std::size_t done = 0; done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("writing the input file failed");
        done += static_cast<std::size_t>(n);
    }
    // The child shares this descriptor's file offset, so without going back to the start it would
    // read end of input at once.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

ChildResult run_program(const std::filesystem::path& exe, const ChildRun& run) {
    ExecArgs args(exe, run);
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    // Close-on-exec drops the original descriptors in the child, while the copies dup2 makes at 0,
    // 1 and 2 do not carry the flag and stay open. Otherwise the child would also hold the write
    // end of its own input pipe and never see it end.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int in_fd = -1;
    switch (run.input) {
        case Input::NullDevice:
            in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            break;
        case Input::File:
            in_fd = input_file(run.input_data);
            break;
        case Input::Pipe:
            if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            in_fd = in_pipe[0];
            break;
    }

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        exec_child(args, run);
    }
    // A pipe reports its end only when every write end is closed, so the loop below would never
    // finish if the parent kept its copies of the output ends.
    close(in_fd);
    close(out_pipe[1]);
    close(err_pipe[1]);

    // A child that stops reading must not make the test fail on SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    // Set after fork on purpose: an ignored signal stays ignored across execve, and the child must
    // start with the disposition it would normally have. With the signal ignored here, a write to
    // a closed pipe returns EPIPE instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    ChildResult result;
    std::size_t fed = 0;
    int to_child = in_pipe[1];
    // With nothing to feed, closing at once gives the child an immediate end of input.
    if (to_child >= 0 && run.input_data.empty()) {
        close(to_child);
        to_child = -1;
    }
    int open_streams = 2;
    // Runs until both output streams have ended and the input is closed. A finished descriptor is
    // set to -1, which poll skips, so the array keeps its three fixed places.
    while (open_streams > 0 || to_child >= 0) {
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive while data is still in the pipe, so it also leads to a read;
            // only a result of 0 or a real error closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                --open_streams;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
        if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(to_child, run.input_data.data() + fed, run.input_data.size() - fed);
            if (n > 0) fed += static_cast<std::size_t>(n);
            // EPIPE means that the child no longer reads, and the rest of the input is dropped
            // without failing the run. After EINTR or EAGAIN the same bytes are tried again in a
            // later round, since fed has not moved.
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || fed == run.input_data.size()) {
                close(to_child);
                to_child = -1;
            }
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    // Waiting comes after the pipes are drained: a child blocked on a full pipe would never exit.
    result.status = wait_status(pid);
    return result;
}

bool terminal_supported() { return true; }

bool running_under_wine() { return false; }

ChildResult run_in_terminal(const std::filesystem::path& exe, const ChildRun& run, const TerminalSession& session) {
    ExecArgs args(exe, run);
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = session.columns;
    pid_t pid = forkpty(&master, nullptr, nullptr, session.columns != 0 ? &size : nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) exec_child(args, run);

    ChildResult result;
    bool sent = session.wait_for.empty();
    auto send = [&] {
        if (session.before_typing) session.before_typing();
        std::string bytes = session.typed;
        if (session.end_input) {
            // VEOF only ends the input at the start of a line; a pending line is sent by the first one.
            if (!bytes.empty() && bytes.back() != '\n') bytes += '\x04';
            bytes += '\x04';
        }
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        sent = true;
    };
    if (sent && (!session.typed.empty() || session.end_input)) send();
    using Clock = std::chrono::steady_clock;
    Clock::time_point seen_at{};
    std::size_t signalled = 0;
    std::size_t typed_end = std::string::npos;  // output length when `typed` was sent
    bool seen = false;
    for (;;) {
        if (sent && typed_end == std::string::npos) typed_end = result.out.size();
        if (!seen && typed_end != std::string::npos && !session.signals.empty() &&
            result.out.find(session.signal_after, typed_end) != std::string::npos) {
            seen = true;
            seen_at = Clock::now();
        }
        int timeout = 60000;
        if (seen && signalled < session.signals.size()) {
            const auto due = seen_at + std::chrono::milliseconds(session.signals[signalled].first);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0) {
                kill(pid, session.signals[signalled++].second);
                continue;
            }
            timeout = static_cast<int>(left);
        }
        // The guard only keeps a broken program from hanging the suite.
        pollfd fd{master, POLLIN, 0};
        int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && timeout < 60000) continue;
        if (ready <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the child has closed the terminal
        result.out.append(buf, static_cast<std::size_t>(n));
        if (!sent && result.out.find(session.wait_for) != std::string::npos) send();
    }
    close(master);
    result.status = wait_status(pid);
    return result;
}

}  // namespace quelm::test
