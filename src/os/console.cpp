// Line buffering of the standard streams, the same on every platform; the
// backends only deliver bytes (console_sink.h).
#include "os/console.h"

#include <mutex>

#include "os/console_sink.h"
#include "os/utf8.h"

namespace quelm::os {
namespace {

struct Outlet {
    Stream stream;
    std::mutex lock;
    std::string pending;           // text after the last complete line
    std::optional<OsError> error;  // the first failure to send
};

Outlet& outlet(Stream stream) {
    static Outlet out{Stream::Out, {}, {}, {}};
    static Outlet err{Stream::Err, {}, {}, {}};
    return stream == Stream::Out ? out : err;
}

// Unsent text at the end of the process (a prompt without a line break) still goes out.
struct FlushAtExit {
    // The outlets are made first, so they are destroyed after this flush.
    FlushAtExit() {
        outlet(Stream::Out);
        outlet(Stream::Err);
    }
    ~FlushAtExit() {
        flush(Stream::Out);
        flush(Stream::Err);
    }
} flush_at_exit;

// Sends `text`, keeping the first failure.
void deliver(Outlet& o, std::string_view text) {
    if (text.empty()) return;
    std::optional<OsError> failed = send(o.stream, text);
    if (failed && !o.error) o.error = std::move(failed);
}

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
        deliver(o, complete);
    } else {
        o.pending.append(complete);
        deliver(o, o.pending);
        o.pending.clear();
    }
    o.pending.append(utf8.substr(last_break + 1));
}

void flush(Stream stream) {
    Outlet& o = outlet(stream);
    std::lock_guard<std::mutex> guard(o.lock);
    deliver(o, o.pending);
    o.pending.clear();
}

void check_reader(Stream stream) {
    Outlet& o = outlet(stream);
    std::lock_guard<std::mutex> guard(o.lock);
    std::optional<OsError> gone = reader_gone(stream);
    if (gone && !o.error) o.error = std::move(gone);
}

std::optional<OsError> write_error(Stream stream) {
    Outlet& o = outlet(stream);
    std::lock_guard<std::mutex> guard(o.lock);
    return o.error;
}

std::optional<std::string> read_line_by_bytes(const std::function<ByteRead(char&)>& read_byte) {
    std::string line;
    for (;;) {
        char c;
        const ByteRead got = read_byte(c);
        if (got == ByteRead::Failed) return std::nullopt;
        if (got == ByteRead::End) break;
        line += c;
        if (c == '\n') break;
    }
    if (!utf8::is_valid(line)) return std::nullopt;
    return line;
}

}  // namespace quelm::os
