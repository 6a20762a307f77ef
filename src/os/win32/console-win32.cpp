// Text on the standard streams (Windows): Unicode characters to a console,
// UTF-8 bytes to anything else, whole lines at a time.
#include <windows.h>

#include <mutex>

#include "os/console.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

struct Outlet {
    DWORD which;
    std::mutex lock;
    std::string pending;  // text after the last complete line
};

Outlet& outlet(Stream stream) {
    static Outlet out{STD_OUTPUT_HANDLE, {}, {}};
    static Outlet err{STD_ERROR_HANDLE, {}, {}};
    return stream == Stream::out ? out : err;
}

bool is_missing(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

enum class SendPolicy { end_on_closed_pipe, ignore_failures };

bool to_console(HANDLE h, std::string_view utf8) {
    const std::wstring text = win32::wide_from_utf8(utf8);
    const wchar_t* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // Small pieces: old consoles refuse large writes; never split a surrogate pair.
        DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
        if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

// Writes `utf8` completely. A reader that has gone away ends the process
// with status 1; a stream that does not exist takes the text silently.
void send(DWORD which, std::string_view utf8, SendPolicy policy) {
    if (utf8.empty()) return;
    HANDLE h = GetStdHandle(which);
    if (is_missing(h)) return;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        to_console(h, utf8);
        return;
    }
    while (!utf8.empty()) {
        const DWORD chunk = static_cast<DWORD>(utf8.size() < (1u << 30) ? utf8.size() : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, utf8.data(), chunk, &written, nullptr)) {
            const DWORD code = GetLastError();
            if ((code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) && policy == SendPolicy::end_on_closed_pipe)
                ExitProcess(1);
            return;  // every other failure: the text is dropped
        }
        if (written == 0) return;
        utf8.remove_prefix(written);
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

bool is_valid_utf8(const std::string& bytes) { return winpath::to_utf8(winpath::from_utf8(bytes)) == bytes; }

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
        send(o.which, complete, SendPolicy::end_on_closed_pipe);
    } else {
        o.pending.append(complete);
        send(o.which, o.pending, SendPolicy::end_on_closed_pipe);
        o.pending.clear();
    }
    o.pending.append(utf8.substr(last_break + 1));
}

void flush(Stream stream) {
    Outlet& o = outlet(stream);
    std::lock_guard<std::mutex> guard(o.lock);
    send(o.which, o.pending, SendPolicy::ignore_failures);
    o.pending.clear();
}

bool stdin_is_interactive() {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (is_missing(h)) return false;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return true;
    if (GetFileType(h) != FILE_TYPE_PIPE) return false;
    // FILE_NAME_INFO: a 4-byte length and room for 260 UTF-16 units.
    alignas(FILE_NAME_INFO) unsigned char buffer[524];
    if (!GetFileInformationByHandleEx(h, FileNameInfo, buffer, sizeof buffer)) return false;
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
    if (info->FileNameLength > 521) return false;
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    return winpath::is_msys_pty_pipe_name(win32::u16(name));
}

std::optional<std::string> read_line() {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (is_missing(h)) return std::string();
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        // One unit at a time: the rest of the typed line stays for the next reader.
        std::wstring line;
        for (;;) {
            wchar_t c;
            DWORD n = 0;
            if (!ReadConsoleW(h, &c, 1, &n, nullptr)) return std::nullopt;
            if (n == 0) break;
            line += c;
            if (c == L'\n') break;
        }
        if (!winpath::is_valid_utf16(win32::u16(line))) return std::nullopt;
        return win32::utf8(line);
    }
    std::string line;
    for (;;) {
        char c;
        DWORD n = 0;
        if (!ReadFile(h, &c, 1, &n, nullptr)) {
            // The writing end of a pipe closed: that is the end of input.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return std::nullopt;
        }
        if (n == 0) break;
        line += c;
        if (c == '\n') break;
    }
    if (!is_valid_utf8(line)) return std::nullopt;
    return line;
}

}  // namespace quelm::os
