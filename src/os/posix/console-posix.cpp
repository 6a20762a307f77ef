// The standard streams (POSIX): UTF-8 bytes out, lines in.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "os/console.h"
#include "os/console_sink.h"
#include "os/posix/util-posix.h"

namespace quelm::os {

namespace {

// Standard output and error were closed when the program started.
std::atomic<bool> closed_at_start[2] = {false, false};

}  // namespace

void claim_standard_streams() {
    // EPIPE comes back from write instead; the run then finishes and the report fails.
    ::signal(SIGPIPE, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
        if (fd != STDIN_FILENO) closed_at_start[fd - 1].store(true);
    }
}

std::optional<std::size_t> terminal_columns(Stream stream) {
    winsize size{};
    if (::ioctl(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return std::size_t(size.ws_col);
}

std::optional<OsError> send(Stream stream, std::string_view utf8) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    if (utf8.empty()) return std::nullopt;
    if (closed_at_start[fd - 1].load()) return OsError::from_code(EBADF);
    const char* data = utf8.data();
    std::size_t size = utf8.size();
    while (size > 0) {
        const ssize_t n = posix::retry_after_signal(-1, ::write, fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        return n < 0 ? OsError::last() : OsError::found(ErrorKind::ShortWrite);
    }
    return std::nullopt;
}

std::optional<OsError> reader_gone(Stream stream) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    if (closed_at_start[fd - 1].load()) return std::nullopt;  // its writes fail already
    // The writing end of a pipe without readers polls as an error; a socket
    // whose peer closed as hung up.
    pollfd probe{fd, POLLOUT, 0};
    if (posix::retry_after_signal(-1, ::poll, &probe, nfds_t(1), 0) != 1) return std::nullopt;
    if ((probe.revents & (POLLERR | POLLHUP)) == 0) return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return std::nullopt;
    return OsError::from_code(EPIPE);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool stdin_is_interactive() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_line() {
    return read_line_by_bytes([](char& c) {
        const ssize_t n = posix::retry_after_signal(-1, ::read, STDIN_FILENO, &c, std::size_t(1));
        if (n > 0) return ByteRead::Byte;
        // No standard input: end of input.
        return n == 0 || errno == EBADF ? ByteRead::End : ByteRead::Failed;
    });
}

}  // namespace quelm::os
