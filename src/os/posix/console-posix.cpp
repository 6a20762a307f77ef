// Text on the standard streams (POSIX): UTF-8 bytes, whole lines at a time.
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "os/console.h"
#include "os/posix/utf8-posix.h"

namespace quelm::os {
namespace {

struct Outlet {
    int fd;
    std::mutex lock;
    std::string pending;  // text after the last complete line
};

Outlet& outlet(Stream stream) {
    static Outlet out{STDOUT_FILENO, {}, {}};
    static Outlet err{STDERR_FILENO, {}, {}};
    return stream == Stream::out ? out : err;
}

enum class SendPolicy { end_on_closed_pipe, ignore_failures };

// Writes `bytes` completely. A reader that has gone away ends the process
// with status 1 (when SIGPIPE is ignored; otherwise the signal has already
// ended it); a stream that does not exist takes the text silently.
void send(int fd, const char* data, std::size_t size, SendPolicy policy) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE && policy == SendPolicy::end_on_closed_pipe) ::_exit(1);
        return;  // EBADF (no stream) and every other failure: the text is dropped
    }
}

// Unsent text at the end of the process (a prompt without a line break) still goes out.
struct FlushAtExit {
    // The outlets are made first, so they are destroyed after this flush.
    FlushAtExit() {
        outlet(Stream::out);
        outlet(Stream::err);
    }
    ~FlushAtExit() {
        flush(Stream::out);
        flush(Stream::err);
    }
} flush_at_exit;

}  // namespace

void write_text(Stream stream, std::string_view utf8) {
    Outlet& o = outlet(stream);
    std::lock_guard<std::mutex> guard(o.lock);
    const std::size_t last_break = utf8.rfind('\n');
    if (last_break == std::string_view::npos) {
        o.pending.append(utf8);
        return;
    }
    const std::string_view complete = utf8.substr(0, last_break + 1);
    if (o.pending.empty()) {
        send(o.fd, complete.data(), complete.size(), SendPolicy::end_on_closed_pipe);
    } else {
        o.pending.append(complete);
        send(o.fd, o.pending.data(), o.pending.size(), SendPolicy::end_on_closed_pipe);
        o.pending.clear();
    }
    o.pending.append(utf8.substr(last_break + 1));
}

void flush(Stream stream) {
    Outlet& o = outlet(stream);
    std::lock_guard<std::mutex> guard(o.lock);
    send(o.fd, o.pending.data(), o.pending.size(), SendPolicy::ignore_failures);
    o.pending.clear();
}

bool stdin_is_interactive() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_line() {
    std::string line;
    // Byte by byte: what follows the line break stays in the stream for whoever reads next.
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EBADF) return std::string();  // no standard input: end of input
            return std::nullopt;
        }
        if (n == 0) break;
        line += c;
        if (c == '\n') break;
    }
    if (!posix::is_valid_utf8(line)) return std::nullopt;
    return line;
}

}  // namespace quelm::os
