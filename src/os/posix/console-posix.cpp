// The standard streams (POSIX): UTF-8 bytes out, lines in.
#include <unistd.h>

#include <cerrno>

#include "os/console.h"
#include "os/console_sink.h"
#include "os/posix/util-posix.h"
#include "os/utf8.h"

namespace quelm::os {

// A closed pipe ends the process here only when SIGPIPE is ignored; otherwise
// the signal already has.
std::optional<OsError> send(Stream stream, std::string_view utf8, SendPolicy policy) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    const char* data = utf8.data();
    std::size_t size = utf8.size();
    while (size > 0) {
        const ssize_t n = posix::retry_after_signal(-1, ::write, fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EPIPE && policy == SendPolicy::EndOnClosedPipe) ::_exit(1);
        if (n < 0 && errno == EBADF) return std::nullopt;  // no stream: the text is dropped
        return n < 0 ? OsError::last() : OsError::found(ErrorKind::ShortWrite);
    }
    return std::nullopt;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool stdin_is_interactive() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_line() {
    std::string line;
    // Byte by byte: what follows the line break stays in the stream for whoever reads next.
    for (;;) {
        char c;
        const ssize_t n = posix::retry_after_signal(-1, ::read, STDIN_FILENO, &c, std::size_t(1));
        if (n < 0) {
            if (errno == EBADF) return std::string();  // no standard input: end of input
            return std::nullopt;
        }
        if (n == 0) break;
        line += c;
        if (c == '\n') break;
    }
    if (!utf8::is_valid(line)) return std::nullopt;
    return line;
}

}  // namespace quelm::os
