// The real file system on Windows: every FileSystem task as Win32 calls.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "os/fs.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

using win32::system_path;

// mingw-w64's headers lack the extended disposition class and its record.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct FileDispositionInfoEx {
    DWORD Flags;
};
// FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS | _IGNORE_READONLY_ATTRIBUTE
constexpr DWORD kDeleteIgnoringReadOnly = 0x1 | 0x2 | 0x10;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle file_of(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// Closes the handle when it goes out of scope.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE h) : h_(h) {}
    ~ScopedHandle() {
        if (valid()) CloseHandle(h_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

HANDLE open(const PathString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(system_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

std::uint64_t join64(DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; }

EntryKind kind_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    return EntryKind::File;
}

Result<void> write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return OsError::last();
        if (written == 0) return OsError::own("failed to write whole buffer");
        bytes.remove_prefix(written);
    }
    return {};
}

Result<void> make_folders(const PathString& path) {
    if (CreateDirectoryW(system_path(path).c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        // An existing folder is fine; a file of that name is not.
        const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        return OsError::from_code(ERROR_ALREADY_EXISTS);
    }
    if (code != ERROR_PATH_NOT_FOUND) return OsError::from_code(static_cast<int>(code));
    const std::optional<PathString> parent = parent_path(path);
    if (!parent || parent->empty() || *parent == path || !final_name(*parent))
        return OsError::from_code(static_cast<int>(code));
    if (Result<void> made = make_folders(*parent); !made) return made;
    if (CreateDirectoryW(system_path(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
    return OsError::last();
}

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng where the system has it (Windows 10 and later), else nullptr.
ProcessPrngFn process_prng() {
    static const ProcessPrngFn fn = [] {
        HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return ProcessPrngFn(nullptr);
        return reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
    }();
    return fn;
}

using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);

class Win32FileSystem final : public FileSystem {
public:
    Result<PathString> current_dir() override {
        PathString buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
            if (n == 0) return OsError::last();
            if (n < buffer.size()) {
                buffer.resize(n);
                return buffer;
            }
            buffer.resize(n);
        }
    }

    Result<PathString> canonical_folder(const PathString& path) override {
        ScopedHandle h(open(path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
        if (!h.valid()) return OsError::last();
        PathString buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
            if (n == 0) return OsError::last();
            if (n < buffer.size()) {
                buffer.resize(n);
                return buffer;
            }
            buffer.resize(n);  // n is the size needed, with the terminating zero
        }
    }

    Result<FileIdentity> probe(const PathString& path) override {
        ScopedHandle h(open(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!h.valid()) return OsError::last();
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h.get(), &info)) return OsError::last();
        FileIdentity id;
        id.kind = kind_of(info.dwFileAttributes);
        id.size = id.kind == EntryKind::File ? join64(info.nFileSizeHigh, info.nFileSizeLow) : 0;
        id.link_count = info.nNumberOfLinks;
        id.volume_serial = info.dwVolumeSerialNumber;
        id.file_index = join64(info.nFileIndexHigh, info.nFileIndexLow);
        return id;
    }

    std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) override {
        const PathString pattern = join(system_path(dir), L"*");
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) return ListError{ListError::Stage::open, OsError::last()};
        for (;;) {
            const std::wstring_view name(data.cFileName);
            if (name != L"." && name != L"..") {
                if (!on_name(PathString(name))) break;
            }
            if (!FindNextFileW(find, &data)) {
                const DWORD code = GetLastError();
                FindClose(find);
                if (code == ERROR_NO_MORE_FILES) return std::nullopt;
                return ListError{ListError::Stage::next, OsError::from_code(static_cast<int>(code))};
            }
        }
        FindClose(find);
        return std::nullopt;
    }

    // The directory entry of the item itself: a lookup without wildcards finds
    // the one entry whose long or short name matches, and never follows a link.
    Result<PathString> stored_name(const PathString& path) override {
        const std::optional<PathString> name = final_name(path);
        // Wildcards would match other names; no stored name contains one.
        if (!name || name->find_first_of(L"*?<>\"") != PathString::npos) return OsError::from_code(ERROR_INVALID_NAME);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW(system_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) return OsError::last();
        FindClose(find);
        return PathString(data.cFileName);
    }

    Result<FileHandle> open_for_overwrite(const PathString& path) override {
        HANDLE h = open(path, GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
        if (h == INVALID_HANDLE_VALUE) return OsError::last();
        return file_of(h);
    }

    Result<bool> clear_readonly(const PathString& path) override {
        const PathString target = system_path(path);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return OsError::last();
        if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
        DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
        if (cleared == 0) cleared = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileAttributesW(target.c_str(), cleared)) return OsError::last();
        return true;
    }

    Result<OpenFileInfo> query(FileHandle file) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle_of(file), &info)) return OsError::last();
        OpenFileInfo out;
        out.volume_serial = info.dwVolumeSerialNumber;
        out.file_index = join64(info.nFileIndexHigh, info.nFileIndexLow);
        out.links = info.nNumberOfLinks;
        out.size = join64(info.nFileSizeHigh, info.nFileSizeLow);
        out.plain_file = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        return out;
    }

    Result<void> seek_to_start(FileHandle file) override {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        if (!SetFilePointerEx(handle_of(file), zero, nullptr, FILE_BEGIN)) return OsError::last();
        return {};
    }

    Result<std::size_t> write(FileHandle file, const void* data, std::size_t size) override {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(file), data, chunk, &written, nullptr)) return OsError::last();
        return std::size_t(written);
    }

    // The cache manager writes behind and trims its cache by itself.
    void start_writeback(FileHandle, std::uint64_t, std::uint64_t) override {}
    void drop_cached(FileHandle, std::uint64_t, std::uint64_t) override {}

    Result<void> flush(FileHandle file) override {
        if (!FlushFileBuffers(handle_of(file))) return OsError::last();
        return {};
    }

    Result<void> truncate_to_zero(FileHandle file) override {
        FILE_END_OF_FILE_INFO end;
        end.EndOfFile.QuadPart = 0;
        if (!SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) return OsError::last();
        return {};
    }

    void close(FileHandle file) override {
        if (file != kNoFile) CloseHandle(handle_of(file));
    }

    Result<void> rename_no_replace(const PathString& from, const PathString& to) override {
        if (!MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), 0)) return OsError::last();
        return {};
    }

    Result<void> remove_folder(const PathString& path) override {
        if (!RemoveDirectoryW(system_path(path).c_str())) return OsError::last();
        return {};
    }

    Result<void> remove_name(const PathString& path) override {
        const PathString target = system_path(path);
        // GetFileAttributesW reports the name itself, never a link's target.
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return OsError::last();
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or directory link: removes the link, not what it points to.
            if (!RemoveDirectoryW(target.c_str())) return OsError::last();
            return {};
        }
        if (DeleteFileW(target.c_str())) return {};
        const DWORD code = GetLastError();
        if (code != ERROR_ACCESS_DENIED) return OsError::from_code(static_cast<int>(code));
        // Refused, typically for the read-only attribute: mark the name for
        // deletion through a handle, which may ignore that attribute.
        ScopedHandle h(CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (h.valid()) {
            FileDispositionInfoEx info{kDeleteIgnoringReadOnly};
            if (SetFileInformationByHandle(h.get(), kFileDispositionInfoEx, &info, sizeof info)) return {};
        }
        return OsError::from_code(ERROR_ACCESS_DENIED);
    }

    Result<void> random_bytes(void* out, std::size_t size) override {
        auto* bytes = static_cast<unsigned char*>(out);
        if (ProcessPrngFn prng = process_prng()) {
            if (prng(bytes, size)) return {};
            return OsError::own("unexpected situation");
        }
        // Windows 7/8 (and Wine) lack ProcessPrng.
        while (size > 0) {
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
            if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
                return OsError::own("unexpected situation");
            bytes += chunk;
            size -= chunk;
        }
        return {};
    }

    Result<PathString> temp_folder() override {
        static const GetTempPath2Fn get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
        PathString buffer(MAX_PATH + 1, L'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(buffer.size());
            const DWORD n = get_temp_path2 ? get_temp_path2(size, buffer.data()) : GetTempPathW(size, buffer.data());
            if (n == 0) return OsError::last();
            if (n < buffer.size()) {
                buffer.resize(n);
                return buffer;
            }
            buffer.resize(n + 1);
        }
    }

    Result<void> make_private_folder(const PathString& path) override { return make_folders(path); }

    Result<void> write_whole_file(const PathString& path, std::string_view bytes) override {
        ScopedHandle h(open(path, GENERIC_WRITE, kShareAll, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
        if (!h.valid()) return OsError::last();
        return write_all(h.get(), bytes);
    }

    Result<void> create_exclusive(const PathString& path) override {
        ScopedHandle h(open(path, GENERIC_WRITE, kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
        if (!h.valid()) return OsError::last();
        return {};
    }

    Result<std::int64_t> modified_time(const PathString& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return OsError::last();
        return static_cast<std::int64_t>(join64(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
    }

    Result<std::string> read_whole_file(const PathString& path) override {
        ScopedHandle h(open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
        if (!h.valid()) return OsError::last();
        std::string bytes;
        LARGE_INTEGER size;
        if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        char buffer[64 * 1024];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return OsError::last();
            if (n == 0) return bytes;
            bytes.append(buffer, n);
        }
    }

    Result<void> delete_file(const PathString& path) override {
        if (!DeleteFileW(system_path(path).c_str())) return OsError::last();
        return {};
    }
};

}  // namespace

FileSystem& real_fs() {
    static Win32FileSystem instance;
    return instance;
}

}  // namespace quelm::os
