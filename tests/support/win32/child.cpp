// Child processes on Windows (and under Wine): CreateProcessW with inherited
// pipe handles; output collected until the child has ended.
#include "support/child.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <stdexcept>

namespace quelm::test {
namespace {

// UTF-8 to UTF-16; the generalized UTF-8 form of a surrogate stays that surrogate.
std::wstring widen(std::string_view s) {
    std::wstring out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A byte that starts no complete sequence, such as a lone continuation byte or a lead byte
        // too near the end, becomes U+FFFD and uses up one byte, so the loop always advances.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        // Beyond 16 bits two units are needed: U+1F600 less 0x10000 is 0xF600, which gives 0xD800
        // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += wchar_t(0xD800 + (cp >> 10));
            out += wchar_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += wchar_t(cp);
        }
    }
    return out;
}

// One argument quoted so that the C run-time splits it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // An empty argument takes the quoted path too: without its quotes it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known. One backslash and a quote become three backslashes and a quote; one
        // backslash before a letter stays one.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Backslashes at the end would meet the closing quote and escape it, so they are doubled.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Only a path that starts with a slash is changed: /tmp/a.exe becomes Z:\tmp\a.exe.
std::wstring native_program(const std::filesystem::path& exe) {
    std::wstring p = exe.wstring();
    if (!p.empty() && p[0] == L'/') {  // a Linux path, reached through Wine's Z: drive
        std::replace(p.begin(), p.end(), L'/', L'\\');
        p = L"Z:" + p;
    }
    return p;
}

// A sorted, double-NUL-terminated environment block.
std::wstring environment_block(const ChildRun& run) {
    // Windows ignores case in variable names, so Path and PATH must share one entry here; the same
    // order sorts the block.
    struct Less {
        bool operator()(const std::wstring& a, const std::wstring& b) const {
            return _wcsicmp(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::wstring, std::wstring, Less> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (wchar_t* e = block; *e; e += wcslen(e) + 1) {
            std::wstring entry(e);
            auto eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
            if (eq == std::wstring::npos) continue;
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    // Applied after the inherited variables so that the run's values win; an entry without a value
    // removes the variable.
    for (const auto& [name, value] : run.env) {
        if (value)
            vars[widen(name)] = widen(*value);
        else
            vars.erase(widen(name));
    }
    std::wstring out;
    for (const auto& [name, value] : vars) {
        out += name + L"=" + value;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

// Reads what the pipe holds now, without blocking.
bool read_available(HANDLE h, std::string* into) {
    // ReadFile on an empty pipe would block, so the pipe is asked first and no more than the
    // waiting bytes are read. False means nothing was gained, whether the pipe is empty or broken.
    DWORD available = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
    std::string buf(available, '\0');
    DWORD n = 0;
    if (!ReadFile(h, buf.data(), available, &n, nullptr)) return false;
    into->append(buf.data(), n);
    return n > 0;
}

// Collects both pipes until the child has ended and they hold nothing more.
// End of file is not waited for: under Wine a helper process of the child
// (conhost) may keep a write end open after the child has gone.
void collect(HANDLE process, HANDLE out, HANDLE err, ChildResult& result) {
    for (;;) {
        // The exit is checked before the pipes are read. Checked afterwards, output written
        // between the last read and the exit could be lost.
        bool exited = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        bool got = read_available(out, &result.out);
        // The read stands left of || so that it runs even when the other pipe gave something.
        got = read_available(err, &result.err) || got;
        if (exited && !got) return;
        if (!got) Sleep(1);
    }
}

HANDLE inheritable(HANDLE h) {
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

}  // namespace

// Throws if a pipe cannot be created. A program that does not start yields a result with nothing
// collected and its status untouched.
ChildResult run_program(const std::filesystem::path& exe, const ChildRun& run) {
    // Pipe ends start out not inheritable, and only the child's ends are marked later. A child
    // that inherited the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    HANDLE out_r, out_w, err_r, err_w, in_r = nullptr, in_w = nullptr;
    if (!CreatePipe(&out_r, &out_w, &sa, 0) || !CreatePipe(&err_r, &err_w, &sa, 0))
        throw std::runtime_error("CreatePipe failed");
    inheritable(out_w);
    inheritable(err_w);
    std::filesystem::path input_path;
    switch (run.input) {
        case Input::NullDevice:
            in_r = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
            break;
        case Input::File: {
            wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
            GetTempPathW(MAX_PATH + 1, dir);
            GetTempFileNameW(dir, L"qin", 0, name);
            input_path = name;
            // GetTempFileNameW has already created the file to reserve the name; it is filled and
            // closed here, then reopened for reading from the start.
            HANDLE w = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD n = 0;
            WriteFile(w, run.input_data.data(), static_cast<DWORD>(run.input_data.size()), &n, nullptr);
            CloseHandle(w);
            in_r = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
            break;
        }
        case Input::Pipe:
            if (!CreatePipe(&in_r, &in_w, &sa, 0)) throw std::runtime_error("CreatePipe failed");
            break;
    }
    inheritable(in_r);

    std::wstring line;
    std::wstring program = native_program(exe);
    append_quoted(line, program);
    for (const auto& a : run.args) {
        line += L' ';
        append_quoted(line, widen(a));
    }
    std::wstring env = environment_block(run);
    std::wstring cwd = run.cwd.empty() ? std::wstring() : run.cwd.wstring();

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_r;
    si.hStdOutput = out_w;
    si.hStdError = err_w;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
    // must be on for the three standard handles to reach the child.
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                                  cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    CloseHandle(out_w);
    CloseHandle(err_w);
    CloseHandle(in_r);

    ChildResult result;
    // Closing the write end is what tells the child that its input is over, so it happens even
    // when there is nothing to send.
    if (in_w) {
        DWORD n = 0;
        if (started && !run.input_data.empty())
            WriteFile(in_w, run.input_data.data(), static_cast<DWORD>(run.input_data.size()), &n, nullptr);
        CloseHandle(in_w);
    }
    if (started) {
        collect(pi.hProcess, out_r, err_r, result);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // Exit codes are unsigned, so a crash code such as 0xC0000005 shows up as -1073741819.
        result.status = static_cast<int>(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(out_r);
    CloseHandle(err_r);
    if (!input_path.empty()) DeleteFileW(input_path.c_str());
    return result;
}

bool terminal_supported() { return false; }

// Wine's ntdll exports wine_get_version, which the one in Windows lacks.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Ignores its arguments and starts nothing, in line with terminal_supported() being false.
ChildResult run_in_terminal(const std::filesystem::path&, const ChildRun&, const TerminalSession&) {
    return ChildResult{};
}

}  // namespace quelm::test
