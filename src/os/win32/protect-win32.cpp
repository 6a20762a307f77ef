// Protected locations on Windows, from the standard environment variables,
// the shell's known folders and the system's list of profiles.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <userenv.h>

#include <cwchar>
#include <iterator>
#include <optional>
#include <utility>

#include "os/process.h"
#include "os/protect.h"

namespace quelm::os {
namespace {

// The known folders a user keeps personal data in. Redirected ones (to
// another drive, to OneDrive) are where the shell says, not under the profile.
std::vector<NamedFolder> read_known_folders() {
    const struct {
        const KNOWNFOLDERID* id;
        const char* name;
    } folders[] = {
        {&FOLDERID_Documents, "Documents"},
        {&FOLDERID_Desktop, "Desktop"},
        {&FOLDERID_Downloads, "Downloads"},
        {&FOLDERID_Pictures, "Pictures"},
        {&FOLDERID_Music, "Music"},
        {&FOLDERID_Videos, "Videos"},
        {&FOLDERID_SkyDrive, "OneDrive"},
        {&FOLDERID_Favorites, "Favorites"},
        {&FOLDERID_Contacts, "Contacts"},
        {&FOLDERID_Links, "Links"},
        {&FOLDERID_SavedGames, "Saved Games"},
    };
    std::vector<NamedFolder> out;
    for (const auto& folder : folders) {
        PWSTR path = nullptr;
        // Not created where missing, and without checking that it is there: only where it would be.
        if (SUCCEEDED(SHGetKnownFolderPath(*folder.id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr &&
            path[0] != L'\0')
            out.push_back({PathString(path), folder.name});
        CoTaskMemFree(path);
    }
    return out;
}

void add_profile(std::vector<PathString>& out, std::wstring path) {
    while (!path.empty() && path.back() == L'\0') path.pop_back();
    if (path.empty()) return;
    for (const PathString& known : out)
        if (CompareStringOrdinal(known.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) return;
    out.push_back(std::move(path));
}

// A registry value of text, its %variables% expanded; "" where it is missing.
std::wstring read_path_value(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return {};
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(raw.data()), &size) != ERROR_SUCCESS)
        return {};
    raw.resize(wcsnlen(raw.c_str(), raw.size()));
    if (type == REG_SZ) return raw;
    const DWORD needed = ExpandEnvironmentStringsW(raw.c_str(), nullptr, 0);
    if (needed == 0) return raw;
    std::wstring expanded(needed, L'\0');
    if (ExpandEnvironmentStringsW(raw.c_str(), expanded.data(), needed) == 0) return raw;
    expanded.resize(wcsnlen(expanded.c_str(), expanded.size()));
    return expanded;
}

// The profiles the system knows, whatever USERPROFILE says: a script, a shell
// or a parent process may have set it to anything.
std::vector<PathString> read_profiles() {
    std::vector<PathString> out;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetUserProfileDirectoryW(token, nullptr, &size);
        if (size != 0) {
            std::wstring path(size, L'\0');
            if (GetUserProfileDirectoryW(token, path.data(), &size)) add_profile(out, path.c_str());
        }
        CloseHandle(token);
    }
    PWSTR shell = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DONT_VERIFY, nullptr, &shell)) && shell != nullptr)
        add_profile(out, shell);
    CoTaskMemFree(shell);
    // Every account's profile, as every account's home is on Linux.
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0, KEY_READ,
                      &list) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t sid[256];
            DWORD length = static_cast<DWORD>(std::size(sid));
            const LSTATUS got = RegEnumKeyExW(list, i, sid, &length, nullptr, nullptr, nullptr, nullptr);
            if (got == ERROR_NO_MORE_ITEMS) break;
            if (got != ERROR_SUCCESS) continue;
            HKEY entry = nullptr;
            if (RegOpenKeyExW(list, sid, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
            add_profile(out, read_path_value(entry, L"ProfileImagePath"));
            RegCloseKey(entry);
        }
        RegCloseKey(list);
    }
    return out;
}

// Wine says so through an export of its ntdll that Windows does not have.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

ProtectedLocations protected_locations() { return protected_locations({&get_env, {}}); }

ProtectedLocations protected_locations(const ProtectSources& sources) {
    const EnvironmentLookup& protect_env = sources.env;
    ProtectedLocations out;
    out.home = protect_env("USERPROFILE");
    // The shell's own answer unless the caller hands in the tables.
    const std::optional<SystemTables> tables =
        sources.tables ? std::optional<SystemTables>(sources.tables()) : std::nullopt;
    out.desktop_folders = tables ? tables->known_folders : read_known_folders();
    out.other_homes = tables ? tables->profiles : read_profiles();
    out.same_item_by_index = !tables && under_wine();
    out.standard_names = standard_folder_names();
    for (const char* name : {"SystemRoot", "windir"}) {
        if (auto value = protect_env(name)) out.system_areas.push_back(std::move(*value));
    }
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "PUBLIC"}) {
        if (auto value = protect_env(name)) out.system_folders.push_back(std::move(*value));
    }
    if (auto drive = protect_env("SystemDrive")) out.system_folders.push_back(*drive + L"\\Users");
    return out;
}

}  // namespace quelm::os
