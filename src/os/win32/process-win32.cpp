// Process-level facilities on Windows.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "os/backend.h"
#include "os/cmdline.h"
#include "os/process.h"
#include "os/win32/util-win32.h"

namespace quelm::os {

std::vector<PathString> arguments(int, char**) {
    // argv went through the C run-time's code page; the wide command line did not.
    std::vector<PathString> out;
    for (const std::u16string& arg : command_line_arguments(win32::u16(GetCommandLineW())))
        out.push_back(win32::wide(arg));
    return out;
}

std::optional<PathString> get_env(const char* name) {
    const std::wstring wide_name = win32::wide_from_utf8(name);
    PathString value(128, L'\0');
    // The value may grow again between two calls; fill_growing simply asks again.
    if (fill_growing(value, [&](wchar_t* data, std::size_t size) -> std::size_t {
            SetLastError(ERROR_SUCCESS);
            return GetEnvironmentVariableW(wide_name.c_str(), data, static_cast<DWORD>(size));
        }))
        return value;
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return PathString();  // set, but empty
}

std::optional<std::string> system_language_setting() {
    constexpr LANGID PRIMARY_MASK = 0x3FF;
    return (GetUserDefaultUILanguage() & PRIMARY_MASK) == LANG_GERMAN ? "de" : "en";
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

std::int64_t system_time_now() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::int64_t>((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

std::int64_t monotonic_now_ns() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const std::int64_t ticks = count.QuadPart;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

void sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }

namespace {
DWORD WINAPI run_body(void* raw) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return 0;
}
}  // namespace

bool start_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    HANDLE thread =
        CreateThread(nullptr, stack_bytes, run_body, owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    owned.release();  // the thread owns it now
    CloseHandle(thread);
    return true;
}

void open_web_address(std::string_view address) {
    // The address travels as one quoted argument; a quote inside could end it
    // early and hand explorer.exe further arguments.
    if (address.find('"') != std::string_view::npos) return;
    std::wstring windows(MAX_PATH, L'\0');
    if (!fill_growing(windows, [](wchar_t* data, std::size_t size) -> std::size_t {
            return GetWindowsDirectoryW(data, static_cast<UINT>(size));
        }))
        return;
    // By its full path: a bare name would be searched in the current directory first.
    const std::wstring explorer = win32::wide(winpath::join(win32::u16(windows), u"explorer.exe"));
    std::wstring quoted = win32::wide_from_utf8(address);
    // Backslashes before the closing quote are doubled so that they stay backslashes.
    const std::size_t trailing = quoted.size() - std::min(quoted.size(), quoted.find_last_not_of(L'\\') + 1);
    quoted.append(trailing, L'\\');
    std::wstring command_line = L"\"" + explorer + L"\" \"" + quoted + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Nothing of ours is handed on: not our files, not a caller's pipe.
    if (CreateProcessW(explorer.c_str(), command_line.data(), nullptr, nullptr, /*bInheritHandles=*/FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace quelm::os
