// Stop requests from the console (Windows): Ctrl-C, Ctrl-Break and the
// console's close, log-off and shut-down.
#include <windows.h>

#include <atomic>

#include "os/interrupt.h"

namespace quelm::os {
namespace {

std::atomic<bool> stop_flag{false};
// Set once the report is out; a close handler waits for it.
HANDLE report_written = nullptr;
// Set by the first request, for wait_for_stop_request.
HANDLE stop_event = nullptr;

// Windows ends the process about 5 s after a close event; the run stops at
// its next chunk and reports well within that.
constexpr DWORD CLOSE_WAIT_MS = 4000;

BOOL WINAPI on_console_event(DWORD event) {
    const bool first = !stop_flag.exchange(true);
    if (first && stop_event != nullptr) SetEvent(stop_event);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // A second request goes on to the default handler, which ends the process.
            return first ? TRUE : FALSE;
        default:
            // Returning from a close event ends the process: let the report out first.
            if (report_written != nullptr) WaitForSingleObject(report_written, CLOSE_WAIT_MS);
            return TRUE;
    }
}

}  // namespace

void install_stop_handlers() {
    if (report_written == nullptr) report_written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() { return stop_flag.load(); }

void wait_for_stop_request() {
    while (!stop_flag.load()) {
        if (stop_event != nullptr)
            WaitForSingleObject(stop_event, INFINITE);
        else
            Sleep(100);
    }
}

void end_as_requested() {}

bool stderr_reaches_reader() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) || GetFileType(h) == FILE_TYPE_DISK;
}

void report_done() {
    if (report_written != nullptr) SetEvent(report_written);
}

}  // namespace quelm::os
