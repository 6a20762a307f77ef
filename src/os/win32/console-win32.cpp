// The standard streams (Windows): Unicode characters to a console, UTF-8
// bytes to anything else; lines in.
#include <windows.h>

#include <cstddef>

#include "os/console.h"
#include "os/console_sink.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

bool is_missing(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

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

}  // namespace

std::optional<OsError> send(Stream stream, std::string_view utf8) {
    if (utf8.empty()) return std::nullopt;
    HANDLE h = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (is_missing(h)) return std::nullopt;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        if (!to_console(h, utf8)) return OsError::last();
        return std::nullopt;
    }
    while (!utf8.empty()) {
        const DWORD chunk = static_cast<DWORD>(utf8.size() < (1u << 30) ? utf8.size() : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, utf8.data(), chunk, &written, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_INVALID_HANDLE) return std::nullopt;  // no stream: the text is dropped
            return OsError::from_code(static_cast<int>(code));
        }
        if (written == 0) return OsError::found(ErrorKind::ShortWrite);
        utf8.remove_prefix(written);
    }
    return std::nullopt;
}

std::optional<OsError> reader_gone(Stream stream) {
    HANDLE h = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (is_missing(h) || GetFileType(h) != FILE_TYPE_PIPE) return std::nullopt;
    // Asking a pipe about its contents fails as broken once its reader closed it.
    DWORD available = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED)
        return OsError::from_code(static_cast<int>(code));
    return std::nullopt;
}

bool stderr_is_terminal() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return !is_missing(h) && GetConsoleMode(h, &mode);
}

void claim_standard_streams() {}

std::optional<std::size_t> terminal_columns(Stream stream) {
    HANDLE h = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (is_missing(h) || !GetConsoleScreenBufferInfo(h, &info)) return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0) return std::nullopt;
    return std::size_t(columns);
}

bool stdin_is_interactive() {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (is_missing(h)) return false;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return true;
    if (GetFileType(h) != FILE_TYPE_PIPE) return false;
    // FILE_NAME_INFO with room for MAX_PATH UTF-16 units; a longer name is no terminal's.
    alignas(FILE_NAME_INFO) unsigned char buffer[offsetof(FILE_NAME_INFO, FileName) + MAX_PATH * sizeof(WCHAR)];
    if (!GetFileInformationByHandleEx(h, FileNameInfo, buffer, sizeof buffer)) return false;
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
    if (info->FileNameLength / sizeof(WCHAR) > MAX_PATH) return false;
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
    return read_line_by_bytes([h](char& c) {
        DWORD n = 0;
        if (ReadFile(h, &c, 1, &n, nullptr)) return n == 0 ? ByteRead::End : ByteRead::Byte;
        // The writing end of a pipe closed: that is the end of input.
        return GetLastError() == ERROR_BROKEN_PIPE ? ByteRead::End : ByteRead::Failed;
    });
}

}  // namespace quelm::os
