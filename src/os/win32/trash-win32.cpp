#include <windows.h>
#include <sddl.h>

#include <ctime>
#include <memory>

#include "os/trash.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

using win32::ScopedHandle;
using win32::system_path;

struct LocalFreeTraits {
    using Handle = wchar_t*;
    static wchar_t* invalid() { return nullptr; }
    static bool valid(wchar_t* p) { return p != nullptr; }
    static void close(wchar_t* p) { LocalFree(p); }
};

// The SID of the account this process runs as, as text (S-1-5-21-…); empty where it cannot be read.
std::wstring user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const ScopedHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return {};
    const UniqueHandle<LocalFreeTraits> owned(text);
    return std::wstring(text);
}

// A folder that is no reparse point (no junction or link leads elsewhere).
bool real_folder(const PathString& path) {
    const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

class Win32TrashFs final : public TrashFs {
public:
    std::vector<TrashFolder> trash_folders() override {
        std::vector<TrashFolder> folders;
        const std::wstring sid = user_sid();
        if (sid.empty()) return folders;
        const DWORD drives = GetLogicalDrives();
        for (int letter = 0; letter < 26; ++letter) {
            if ((drives & (1u << letter)) == 0) continue;
            const std::wstring root = {wchar_t(L'A' + letter), L':', L'\\'};
            if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
            const PathString bin = root + L"$Recycle.Bin\\" + sid;
            if (real_folder(root + L"$Recycle.Bin") && real_folder(bin))
                folders.push_back({TrashFolder::Layout::RecycleBin, bin, {}});
        }
        return folders;
    }

    std::optional<ListError> list_names(const PathString& dir, const ListCallback& on_name) override {
        if (!real_folder(dir)) {
            const DWORD attributes = GetFileAttributesW(system_path(dir).c_str());
            return ListError{ListError::Stage::Open, attributes == INVALID_FILE_ATTRIBUTES
                                                         ? OsError::last()
                                                         : OsError::found(ErrorKind::Other)};
        }
        SpoolFs& names = real_fs();
        return names.list_folder(dir, on_name);
    }

    Result<std::string> read_record(const PathString& path) override {
        // The reparse point itself, never where it leads.
        const ScopedHandle h(CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.valid()) return OsError::last();
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h.get(), &info)) return OsError::last();
        const bool plain = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (!plain || info.nFileSizeHigh != 0 || info.nFileSizeLow > RECORD_LIMIT)
            return OsError::found(ErrorKind::Other);
        std::string bytes;
        char buffer[4096];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return OsError::last();
            if (n == 0) return bytes;
            bytes.append(buffer, n);
            if (bytes.size() > RECORD_LIMIT) return OsError::found(ErrorKind::Other);
        }
    }

    Result<void> create_file(const PathString& path, std::string_view bytes) override {
        const ScopedHandle h(CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return OsError::last();
        DWORD written = 0;
        if (!WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
            return OsError::last();
        if (!FlushFileBuffers(h.get())) return OsError::last();
        return os::ok();
    }

    bool exists(const PathString& path) override {
        return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::int64_t utc_offset(std::int64_t unix_seconds) override {
        const auto t = static_cast<__time64_t>(unix_seconds);
        std::tm local{};
        if (_localtime64_s(&local, &t) != 0) return 0;
        return static_cast<std::int64_t>(_mkgmtime64(&local)) - unix_seconds;
    }
};

}  // namespace

TrashFs& real_trash_fs() {
    static Win32TrashFs instance;
    return instance;
}

}  // namespace quelm::os
