// The real file system on Windows: every task of the file-system interfaces as Win32 calls.
#include <windows.h>
#include <bcrypt.h>
#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "os/backend.h"
#include "os/fs.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

using win32::ScopedFind;
using win32::ScopedHandle;
using win32::system_path;

// mingw-w64's headers offer the extended disposition class and its record
// only when building for later Windows versions than we do.
constexpr auto DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
// Passed by address and size to SetFileInformationByHandle, so it must stay exactly one DWORD of
// flags.
struct DispositionInfoEx {                                                              // FILE_DISPOSITION_INFO_EX
    DWORD Flags;
};
// FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
constexpr DWORD DELETE_AT_ONCE = 0x1 | 0x2;
// FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS | _IGNORE_READONLY_ATTRIBUTE
constexpr DWORD DELETE_IGNORING_READ_ONLY = 0x1 | 0x2 | 0x10;

// Lets other programs keep reading, writing, renaming and deleting while a handle is open here.
// Every open uses it except open_exclusive, which shares nothing.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// These two casts only change the type, so that the platform-neutral interfaces can carry a Win32
// handle. Ownership does not move with them.
HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle file_of(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// The converted path is a temporary that lives until CreateFileW returns. A failure comes back as
// INVALID_HANDLE_VALUE, not null, with the reason in GetLastError.
HANDLE open(const PathString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(system_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1
// and low 5 give 4294967301.
std::uint64_t join64(DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; }

// The order matters: a junction or folder link carries both the reparse and the directory
// attribute and must come out as Link, or it would be taken for a real folder. Any reparse point
// counts, whatever its tag.
EntryKind kind_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    return EntryKind::File;
}

// Volume serial and file index together name the item on this machine, whatever path led to it.
// The size is kept for plain files only; folders and links get 0.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.kind = kind_of(info.dwFileAttributes);
    id.size = id.kind == EntryKind::File ? join64(info.nFileSizeHigh, info.nFileSizeLow) : 0;
    id.link_count = info.nNumberOfLinks;
    id.volume_serial = info.dwVolumeSerialNumber;
    id.file_index = join64(info.nFileIndexHigh, info.nFileIndexLow);
    return id;
}

// Carries the code and text of a missing file, but from_code would make its kind NotFound. The
// kind is overwritten so that callers can tell an item that was swapped from one that is gone.
OsError changed_item() {
    OsError error = OsError::from_code(ERROR_FILE_NOT_FOUND);
    error.kind = ErrorKind::Changed;
    return error;
}

// The item `name` in `folder` itself (a link or junction as itself, never its
// target), opened with `access`, once checked to be `expected` on that very handle.
Result<HANDLE> open_checked(const Folder& folder, const PathString& name, DWORD access, const FileIdentity& expected) {
    // Backup semantics are needed to open a folder at all, and the reparse flag stops the open
    // from following a link. Attribute reading is added to the caller's access because the
    // identity check below needs it.
    ScopedHandle h(CreateFileW(system_path(join(folder.path, name)).c_str(),
                               access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return OsError::last();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.get(), &info)) return OsError::last();
    // The identity comes from the open handle, not from a second look at the path, so what was
    // checked is what the caller then changes. On a mismatch the scoped handle closes itself.
    if (!identity_of(info).same_item(expected)) return changed_item();
    // Ownership passes to the caller, who must close the handle; the callers here put it into a
    // ScopedHandle at once.
    return h.release();
}

// The full path as the kernel takes it in a rename record: \??\C:\..., \??\UNC\...
std::wstring nt_path(const PathString& path) {
    std::u16string full = win32::u16(path);
    const winpath::PrefixKind kind = winpath::parse(full).kind;
    if (kind != winpath::PrefixKind::Verbatim && kind != winpath::PrefixKind::VerbatimDisk &&
        kind != winpath::PrefixKind::VerbatimUnc && kind != winpath::PrefixKind::Device) {
        // The size is only a first guess with some room for a short relative path to grow;
        // fill_growing deals with a longer result.
        std::wstring buffer(path.size() + 16, L'\0');
        // On failure the rename reports the problem.
        if (fill_growing(buffer, [&](wchar_t* data, std::size_t size) -> std::size_t {
                return GetFullPathNameW(path.c_str(), static_cast<DWORD>(size), data, nullptr);
            }))
            full = winpath::verbatim_form(win32::u16(buffer));
    }
    // The verbatim and device prefixes both stand for the kernel's \??\ directory.
    if (full.size() >= 4 && (full.compare(0, 4, u"\\\\?\\") == 0 || full.compare(0, 4, u"\\\\.\\") == 0))
        full.replace(0, 4, u"\\??\\");
    // If the full path could not be found, this is still the path as given.
    return win32::wide(full);
}

Result<void> write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return OsError::last();
        if (written == 0) return OsError::found(ErrorKind::ShortWrite);
        bytes.remove_prefix(written);
    }
    return {};
}

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng where the system has it (Windows 10 and later), else nullptr.
ProcessPrngFn process_prng() {
    // Looked up once, on first use, and then kept. The module is not freed, because the function
    // pointer must stay valid until the program ends. The search is limited to the system folder,
    // so a library of the same name elsewhere is not loaded.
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
        // The Win32 call returns the length on success, the size it needs when the buffer is too
        // small, and 0 on failure. The same contract holds for the other path calls given to
        // fill_growing.
        if (!fill_growing(buffer, [](wchar_t* data, std::size_t size) -> std::size_t {
                return GetCurrentDirectoryW(static_cast<DWORD>(size), data);
            }))
            return OsError::last();
        return buffer;
    }

    // The folder the whole path would reach: a Win32 path is made full as
    // if a name followed it, so that its last folder is taken as a folder on
    // the way (a folder named nul, COM1 or "e " is that folder, never a
    // device or another name), and then opened verbatim.
    Result<PathString> canonical_folder(const PathString& path) override {
        return canonical_verbatim(verbatim_parent(path));
    }

    // Where the system's path for the folder names another item (Wine drops
    // a trailing dot or blank from its last name), its parent's canonical
    // path and the name the parent stores for it, once that opens as the same folder.
    static Result<PathString> canonical_verbatim(const PathString& path) {
        Result<PathString> held = path_from_handle(path, FILE_FLAG_BACKUP_SEMANTICS);
        if (held || held.error().kind != ErrorKind::Changed) return held;
        const std::optional<PathString> parent = parent_path(path);
        const std::optional<PathString> name = final_name(path);
        if (!parent || !name || name->find_first_of(L"*?<>\"") != PathString::npos) return held;
        Result<PathString> outer = canonical_verbatim(*parent);
        if (!outer) return held;
        WIN32_FIND_DATAW data;
        const ScopedFind find(
            FindFirstFileExW(system_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find.valid()) return held;
        const PathString named = join(*outer, data.cFileName);
        const std::optional<BY_HANDLE_FILE_INFORMATION> reached = opened_info(path, FILE_FLAG_BACKUP_SEMANTICS);
        if (!reached || !opens_as(named, FILE_FLAG_BACKUP_SEMANTICS, *reached)) return held;
        return named;
    }

    static std::optional<BY_HANDLE_FILE_INFORMATION> opened_info(const PathString& path, DWORD flags) {
        ScopedHandle h(open(path, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING, flags));
        BY_HANDLE_FILE_INFORMATION info;
        if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
        return info;
    }

    // Whether `path` opens as the item `expected` describes: the same volume and index.
    static bool opens_as(const PathString& path, DWORD flags, const BY_HANDLE_FILE_INFORMATION& expected) {
        const std::optional<BY_HANDLE_FILE_INFORMATION> info = opened_info(path, flags);
        return info && info->dwVolumeSerialNumber == expected.dwVolumeSerialNumber &&
               info->nFileIndexHigh == expected.nFileIndexHigh && info->nFileIndexLow == expected.nFileIndexLow;
    }

    Result<PathString> final_path(const PathString& path) override {
        Result<PathString> held = path_from_handle(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        // The stream a path names (a.txt::$DATA) is no part of the file's own path.
        if (held && held->size() < path.size() && path.compare(0, held->size(), *held) == 0 &&
            path[held->size()] == L':')
            return path;
        return held;
    }

    static PathString verbatim_parent(const PathString& path) {
        const std::u16string text = win32::u16(path);
        const winpath::PrefixKind kind = winpath::parse(text).kind;
        if (!winpath::is_absolute(text) || kind == winpath::PrefixKind::Verbatim ||
            kind == winpath::PrefixKind::VerbatimDisk || kind == winpath::PrefixKind::VerbatimUnc ||
            kind == winpath::PrefixKind::Device)
            return path;
        const PathString inside = path + L"\\x";
        std::wstring full(inside.size() + 16, L'\0');
        if (!fill_growing(full, [&](wchar_t* data, std::size_t size) -> std::size_t {
                return GetFullPathNameW(inside.c_str(), static_cast<DWORD>(size), data, nullptr);
            }))
            return path;
        const std::optional<PathString> folder = parent_path(full);
        if (!folder) return path;
        return win32::wide(winpath::verbatim_form(win32::u16(*folder)));
    }

    // The path the system holds the item opened by `path` under, used only
    // once that path, opened as itself, is the same item: under Wine a name
    // with trailing dots or blanks comes back without them (naming another
    // item or none), and a Linux link as its target.
    static Result<PathString> path_from_handle(const PathString& path, DWORD flags) {
        ScopedHandle h(open(path, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING, flags));
        if (!h.valid()) return OsError::last();
        Result<PathString> held = held_path(h.get(), path);
        // The very path that was opened needs no second look.
        if (!held || *held == path) return held;
        BY_HANDLE_FILE_INFORMATION opened;
        if (!GetFileInformationByHandle(h.get(), &opened)) return OsError::last();
        if (!opens_as(*held, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, opened)) {
            OsError error = OsError::from_code(ERROR_INVALID_NAME);
            error.kind = ErrorKind::Changed;
            return error;
        }
        return held;
    }

    // GetFinalPathNameByHandleW; past MAX_PATH, where Wine's fails whatever
    // the buffer, the path within the volume after the drive's prefix of
    // `path` (only a drive's own volume can be named by its prefix; another
    // volume fails the check of the caller).
    static Result<PathString> held_path(HANDLE h, const PathString& path) {
        PathString buffer(MAX_PATH, L'\0');
        if (fill_growing(buffer, [&](wchar_t* data, std::size_t size) -> std::size_t {
                return GetFinalPathNameByHandleW(h, data, static_cast<DWORD>(size), 0);
            }))
            return buffer;
        OsError failed = OsError::last();
        if (failed.code != ERROR_MORE_DATA) return failed;
        const PathString prefix = parse_path(path).prefix;
        if (prefix.size() != 6 || prefix.compare(0, 4, L"\\\\?\\") != 0 || prefix[5] != L':') return failed;
        std::vector<unsigned char> name(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_NAME_INFO*>(name.data());
        if (!GetFileInformationByHandleEx(h, FileNameInfo, info, static_cast<DWORD>(name.size())))
            return OsError::last();
        return prefix + PathString(info->FileName, info->FileNameLength / sizeof(wchar_t));
    }

    // One open of the item, the file system's name, and the disks under its
    // volume: planning asks once per volume. What Wine leaves unanswered stays unknown.
    Medium medium(const PathString& path) override {
        VolumeFacts facts;
        ScopedHandle h(open(path, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        // An item that cannot be opened gives the default Medium instead of an error; the
        // interface has no way to report one here.
        if (!h.valid()) return {};
        wchar_t name[MAX_PATH + 1] = {};
        // The copy stops at the first character outside ASCII, so the narrowing to char loses
        // nothing. If the call fails, the name stays empty.
        if (GetVolumeInformationByHandleW(h.get(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
            for (const wchar_t* c = name; *c != 0 && *c < 0x80; ++c) facts.file_system += char(*c);
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(h.get(), &info))
            facts.compressed = (info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
        wchar_t root[MAX_PATH + 1] = {};
        // Without a volume root no disk can be found, and the facts gathered so far are dropped
        // too.
        if (!GetVolumePathNameW(system_path(path).c_str(), root, MAX_PATH + 1)) return {};
        facts.volume = root;
        disk_facts(root, facts);
        return medium_from_facts(facts);
    }

    // Windows has no overlay layers; named streams, not attributes, hold the
    // user's extra data; and the handle-based removal needs no rights checked here.
    bool in_read_only_layer(const PathString&) override { return false; }
    bool holds_attributes(const PathString&) override { return false; }
    // Windows tells compression through the medium's facts of each item.
    FileStorage storage(const PathString&) override { return {}; }
    RemovalRights removal_rights(const PathString&) override { return {}; }
    // The exclusive open refuses a file any other program has open.
    std::optional<PathString> openers_unseen(const PathString&, const FileIdentity&) override { return std::nullopt; }

    // Seek penalty and TRIM of the disks that hold the volume at `root`.
    static void disk_facts(const wchar_t* root, VolumeFacts& facts) {
        wchar_t volume[MAX_PATH + 1] = {};
        if (!GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH + 1)) return;
        std::wstring device = volume;
        // With the trailing backslash the name would mean the root folder on the volume; without
        // it, the volume device, which is what answers the query.
        if (!device.empty() && device.back() == L'\\') device.pop_back();
        // Access 0 allows these queries without administrator rights.
        ScopedHandle v(CreateFileW(device.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!v.valid()) return;
        // The record already holds one extent, so 31 more make room for 32. A volume with more
        // extents fails the call and leaves the facts unset. The alignment is needed because the
        // bytes are read as the record below.
        alignas(VOLUME_DISK_EXTENTS) unsigned char buffer[sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT)];
        DWORD got = 0;
        if (!DeviceIoControl(v.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof buffer, &got,
                             nullptr))
            return;
        const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
        for (DWORD i = 0; i < extents->NumberOfDiskExtents && i < 32; ++i) {
            const std::wstring disk = L"\\\\.\\PhysicalDrive" + std::to_wstring(extents->Extents[i].DiskNumber);
            ScopedHandle d(CreateFileW(disk.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr));
            // A disk that cannot be opened is left out and does not change what the others
            // answered.
            if (!d.valid()) continue;
            STORAGE_PROPERTY_QUERY query{};
            query.QueryType = PropertyStandardQuery;
            query.PropertyId = StorageDeviceSeekPenaltyProperty;
            DEVICE_SEEK_PENALTY_DESCRIPTOR seek{};
            // The values of several disks are joined with "and", starting from true: a disk with a
            // penalty followed by one without gives true, then false. If no disk answers, the fact
            // stays unset. The returned size is checked since a driver may fill less than the
            // whole record.
            if (DeviceIoControl(d.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &seek, sizeof seek, &got,
                                nullptr) &&
                got >= sizeof seek)
                facts.seek_penalty = facts.seek_penalty.value_or(true) && seek.IncursSeekPenalty;
            query.PropertyId = StorageDeviceTrimProperty;
            DEVICE_TRIM_DESCRIPTOR trim{};
            // Joined with "or", starting from false, so one disk with TRIM is enough to make this
            // true.
            if (DeviceIoControl(d.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &trim, sizeof trim, &got,
                                nullptr) &&
                got >= sizeof trim)
                facts.trim = facts.trim.value_or(false) || trim.TrimEnabled;
        }
    }

    Result<FileIdentity> probe(const PathString& path) override {
        // Asking for attributes only does not clash with another program's exclusive open, so a
        // file in use can still be identified.
        ScopedHandle h(open(path, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        if (!h.valid()) return OsError::last();
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h.get(), &info)) return OsError::last();
        return identity_of(info);
    }

    // Each item opened as itself by its whole path, as probe does.
    std::optional<ListError> list_folder(const PathString& dir, const EntryCallback& on_entry) override {
        // A failed probe goes to the callback with the name and does not end the listing. The
        // callback's answer is passed on, so false stops it.
        return list_folder(dir, [&](const PathString& name) { return on_entry(name, probe(join(dir, name))); });
    }

    // Each listing reads its own names.
    void will_list(const std::optional<PathString>&) override {}

    std::optional<ListError> list_folder(const PathString& dir, const ListCallback& on_name) override {
        const PathString pattern = join(system_path(dir), L"*");
        WIN32_FIND_DATAW data;
        const ScopedFind find(
            FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find.valid()) return ListError{ListError::Stage::Open, OsError::last()};
        for (;;) {
            if (!is_dot_or_dot_dot(data.cFileName)) {
                if (!on_name(PathString(data.cFileName))) break;
            }
            if (!FindNextFileW(find.get(), &data)) {
                const DWORD code = GetLastError();
                if (code == ERROR_NO_MORE_FILES) return std::nullopt;
                return ListError{ListError::Stage::Next, OsError::from_code(static_cast<int>(code))};
            }
        }
        return std::nullopt;
    }

    // The directory entry of the item itself: a lookup without wildcards finds
    // the one entry whose long or short name matches, and never follows a link.
    Result<PathString> stored_name(const PathString& path) override {
        const std::optional<PathString> name = final_name(path);
        // Wildcards would match other names; no stored name contains one.
        if (!name || name->find_first_of(L"*?<>\"") != PathString::npos) return OsError::from_code(ERROR_INVALID_NAME);
        WIN32_FIND_DATAW data;
        const ScopedFind find(
            FindFirstFileExW(system_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find.valid()) return OsError::last();
        return PathString(data.cFileName);
    }

    // Nothing is held: every step opens the item itself and checks it on that handle.
    Result<Folder> open_folder(const PathString& path) override {
        const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return OsError::last();
        // The attributes are those of the item itself, so a folder link or junction passes as a
        // folder. Anything else gets kind Changed, as the caller expected a folder here.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            OsError error = OsError::from_code(ERROR_DIRECTORY);
            error.kind = ErrorKind::Changed;
            return error;
        }
        // NO_FILE marks that no handle is kept; later steps join names to this path.
        return Folder{NO_FILE, path};
    }
    // There is nothing to release; the reset only stops further use of the old path.
    void close_folder(Folder& folder) override { folder = Folder{}; }

    Result<FileIdentity> probe_at(const Folder& folder, const PathString& name) override {
        return probe(join(folder.path, name));
    }

    Result<bool> holds_anything(const Folder& folder, const PathString& name) override {
        bool any = false;
        // Returning false at the first name ends the listing, so a large folder costs no more than
        // a small one.
        std::optional<ListError> listed = list_folder(join(folder.path, name), [&](const PathString&) {
            any = true;
            return false;
        });
        // Only a folder that could not be opened is an error. If the listing breaks off later, the
        // answer is true, so a folder is never called empty without having been read to its end.
        if (listed && listed->stage == ListError::Stage::Open) return listed->error;
        return any || listed.has_value();
    }

    Result<std::vector<PathString>> named_streams(const Folder& folder, const PathString& name) override {
        std::vector<PathString> streams;
        WIN32_FIND_STREAM_DATA data;
        const ScopedFind find(
            FindFirstStreamW(system_path(join(folder.path, name)).c_str(), FindStreamInfoStandard, &data, 0));
        if (!find.valid()) {
            const DWORD code = GetLastError();
            // No stream at all, or a file system (or Wine) without streams.
            if (code == ERROR_HANDLE_EOF || code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION ||
                code == ERROR_NOT_SUPPORTED || code == ERROR_CALL_NOT_IMPLEMENTED)
                return streams;
            return OsError::from_code(static_cast<int>(code));
        }
        do {
            const std::wstring_view stream(data.cStreamName);
            // "::$DATA" is the unnamed stream, the file's content itself.
            if (stream != L"::$DATA" && stream.size() > 6 && stream.substr(stream.size() - 6) == L":$DATA")
                streams.emplace_back(stream);
        } while (FindNextStreamW(find.get(), &data));
        const DWORD code = GetLastError();
        if (code != ERROR_HANDLE_EOF) return OsError::from_code(static_cast<int>(code));
        return streams;
    }

    // Reading the data's layout (FSCTL_QUERY_ALLOCATED_RANGES) takes FILE_READ_DATA;
    // where only writing is allowed, the file is written whole.
    Result<FileHandle> open_exclusive(const Folder& folder, const PathString& name) override {
        const PathString path = join(folder.path, name);
        // Share mode 0 makes the open fail while another program has the file's data open, and
        // keeps others out until close. Without backup semantics a folder cannot be opened here,
        // and the reparse flag opens a link as itself.
        HANDLE h = open(path, GENERIC_WRITE | FILE_READ_DATA | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT);
        // Only a refusal of access is tried again, with writing alone; a sharing violation is
        // returned as it is. With the second handle next_data falls back to reporting the rest of
        // the file as data.
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
            h = open(path, GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
        if (h == INVALID_HANDLE_VALUE) return OsError::last();
        // The caller owns the handle now and must give it to close.
        return file_of(h);
    }

    Result<bool> clear_readonly(const Folder& folder, const PathString& name, const FileIdentity& expected) override {
        Result<HANDLE> opened = open_checked(folder, name, FILE_WRITE_ATTRIBUTES, expected);
        if (!opened) return opened.error();
        ScopedHandle h(*opened);
        FILE_BASIC_INFO basic;
        if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) return OsError::last();
        // False means that the attribute was not set and nothing changed; true means that it was
        // cleared here, so a caller can tell whether there is something to put back.
        if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) return false;
        basic.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        // To the system, attributes of 0 mean "leave unchanged", which would keep the file
        // read-only. A file with only that attribute therefore gets the normal one instead.
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        // Zero times leave the times as they are.
        basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
        if (!SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic)) return OsError::last();
        return true;
    }

    // Describes the file behind an open handle, so a rename in the meantime does not matter.
    // Unlike identity_of, it passes on the size field for any kind of item; plain_file tells
    // whether it is an ordinary file.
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

    Result<void> seek(FileHandle file, std::uint64_t offset) override {
        LARGE_INTEGER to;
        // The system takes a signed offset: a value of 2^63 or more turns negative and the call
        // fails. An offset past the end is accepted and does not lengthen the file by itself.
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN)) return OsError::last();
        return {};
    }

    // Only a file with the sparse attribute has holes; its allocated ranges hold all its data.
    Result<std::optional<DataRange>> next_data(FileHandle file, std::uint64_t from, std::uint64_t size) override {
        // An empty optional means that no data is left, here and below. A caller can go through
        // the file by passing the end of one range as the next start.
        if (from >= size) return std::optional<DataRange>{};
        FILE_BASIC_INFO basic;
        // A handle that may not read attributes cannot tell: the rest counts as data.
        if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic) ||
            !(basic.FileAttributes & FILE_ATTRIBUTE_SPARSE_FILE))
            return std::optional<DataRange>{DataRange{from, size}};
        FILE_ALLOCATED_RANGE_BUFFER query;
        query.FileOffset.QuadPart = static_cast<LONGLONG>(from);
        query.Length.QuadPart = static_cast<LONGLONG>(size - from);
        // Room for one range only, as each call reports just the next one.
        FILE_ALLOCATED_RANGE_BUFFER range;
        DWORD returned = 0;
        // ERROR_MORE_DATA only says that further ranges follow the first.
        if (!DeviceIoControl(handle_of(file), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &range, sizeof range,
                             &returned, nullptr) &&
            GetLastError() != ERROR_MORE_DATA) {
            const DWORD code = GetLastError();
            // The file system cannot list ranges, or the handle may not read. Treating the rest as
            // data costs time but skips nothing.
            if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_ACCESS_DENIED)
                return std::optional<DataRange>{DataRange{from, size}};
            return OsError::from_code(static_cast<int>(code));
        }
        // A successful call that returns no range means that the rest of the file is one hole.
        if (returned < sizeof range) return std::optional<DataRange>{};
        // Ranges follow allocation units, so they are cut to what was asked. With from 70000, size
        // 200000 and a range at 65536 of length 65536, start is 70000 and end is 131072.
        const std::uint64_t start = std::max<std::uint64_t>(from, std::uint64_t(range.FileOffset.QuadPart));
        const std::uint64_t end =
            std::min<std::uint64_t>(size, std::uint64_t(range.FileOffset.QuadPart + range.Length.QuadPart));
        if (start >= end) return std::optional<DataRange>{};
        return std::optional<DataRange>{DataRange{start, end}};
    }

    // Only a file marked sparse has its ranges known (next_data asks no other).
    std::optional<OverwriteRoom> room(const Folder& folder, FileHandle file) override {
        FILE_BASIC_INFO basic;
        FILE_STANDARD_INFO standard;
        ULARGE_INTEGER free;
        if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic) ||
            !GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &standard, sizeof standard) ||
            !GetDiskFreeSpaceExW(system_path(folder.path).c_str(), &free, nullptr, nullptr))
            return std::nullopt;
        OverwriteRoom room;
        room.ranges_known = (basic.FileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
        room.allocated = std::uint64_t(standard.AllocationSize.QuadPart);
        room.free = free.QuadPart;
        return room;
    }

    Result<std::size_t> write(FileHandle file, const void* data, std::size_t size) override {
        // One call writes at most 1 GiB and may write less. Unlike write_all it does not loop: the
        // caller goes on from the returned count. Without the limit, a size of exactly 4 GiB would
        // become 0 in a DWORD.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(file), data, chunk, &written, nullptr)) return OsError::last();
        return std::size_t(written);
    }

    // The cache manager writes behind and trims its cache by itself.
    void start_writeback(FileHandle, std::uint64_t, std::uint64_t) override {}
    void drop_cached(FileHandle, std::uint64_t, std::uint64_t) override {}

    Result<void> flush(FileHandle file) override {
        // Waits until the system has passed its buffered data for this file to the device; a
        // successful write alone does not promise that.
        if (!FlushFileBuffers(handle_of(file))) return OsError::last();
        return {};
    }

    Result<void> truncate_to_zero(FileHandle file) override {
        // Sets the end directly and does not depend on the file position, so no seek is needed
        // first. The position itself stays where it was.
        FILE_END_OF_FILE_INFO end;
        end.EndOfFile.QuadPart = 0;
        if (!SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) return OsError::last();
        return {};
    }

    void close(FileHandle file) override {
        // NO_FILE is accepted and ignored. The handle comes by value, so the caller's copy is
        // stale afterwards and must not be used again.
        if (file != NO_FILE) CloseHandle(handle_of(file));
    }

    // Renames the checked item through its handle: a junction placed on the
    // way since can no longer turn the step to another item.
    Result<void> rename_no_replace(const Folder& folder, const PathString& from, const PathString& to,
                                   const FileIdentity& expected) override {
        // Renaming through a handle takes DELETE access, because the old name goes away.
        Result<HANDLE> opened = open_checked(folder, from, DELETE, expected);
        if (!opened) return opened.error();
        ScopedHandle h(*opened);
        // The target must be a full path, since the record below names no root folder to start
        // from.
        const std::wstring target = nt_path(join(folder.path, to));
        // The name follows the fixed part of the record. A target of 20 characters needs 42 bytes
        // there, with the terminator, while FileNameLength counts 40 without it.
        const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
        std::vector<unsigned char> record(size, 0);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
        // An existing target makes the call fail instead of being overwritten; this is what the
        // method's name promises.
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
        if (!SetFileInformationByHandle(h.get(), FileRenameInfo, info, static_cast<DWORD>(size)))
            return OsError::last();
        return {};
    }

    Result<void> remove_folder(const Folder& folder, const PathString& name, const FileIdentity& expected) override {
        // A folder that still holds something is refused by the system and stays; its contents are
        // not removed here.
        return remove_checked(folder, name, expected);
    }

    // A link or junction is opened as itself, so only the link goes, never what it points to.
    Result<void> remove_name(const Folder& folder, const PathString& name, const FileIdentity& expected) override {
        return remove_checked(folder, name, expected);
    }

    // Marks the checked item for deletion through its handle; it goes when the handle closes.
    static Result<void> remove_checked(const Folder& folder, const PathString& name, const FileIdentity& expected) {
        // The check and the deletion share this one handle, so an item put under the name
        // afterwards is not touched.
        Result<HANDLE> opened = open_checked(folder, name, DELETE, expected);
        if (!opened) return opened.error();
        ScopedHandle h(*opened);
        // POSIX semantics take the name away at once, even while another
        // program holds the item open (Windows 10 1709 and later).
        DispositionInfoEx posix{DELETE_AT_ONCE};
        if (SetFileInformationByHandle(h.get(), DISPOSITION_INFO_EX_CLASS, &posix, sizeof posix)) return {};
        // The classic way, for systems or file systems that do not know the extended class. Here
        // the name may stay until the last handle to the item is closed.
        FILE_DISPOSITION_INFO dispose{TRUE};
        if (SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose)) return {};
        const DWORD code = GetLastError();
        // Other errors, such as a folder that is not empty, would not change by ignoring the
        // read-only attribute, so they are reported at once.
        if (code != ERROR_ACCESS_DENIED) return OsError::from_code(static_cast<int>(code));
        // Refused, typically for the read-only attribute: the extended
        // disposition may ignore that attribute (Windows 10 1809 and later).
        DispositionInfoEx info{DELETE_IGNORING_READ_ONLY};
        if (SetFileInformationByHandle(h.get(), DISPOSITION_INFO_EX_CLASS, &info, sizeof info)) return {};
        // Reports the refusal itself; the error of the last attempt might only say that the system
        // does not know the flag.
        return OsError::from_code(ERROR_ACCESS_DENIED);
    }

    Result<void> random_bytes(void* out, std::size_t size) override {
        auto* bytes = static_cast<unsigned char*>(out);
        if (ProcessPrngFn prng = process_prng()) {
            if (prng(bytes, size)) return {};
            return OsError::found(ErrorKind::Unexpected);
        }
        // Windows 7/8 (and Wine) lack ProcessPrng.
        while (size > 0) {
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
            if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
                return OsError::found(ErrorKind::Unexpected);
            bytes += chunk;
            size -= chunk;
        }
        return {};
    }

    Result<PathString> temp_folder() override {
        // Looked up at run time, once, because linking to it directly would keep the program from
        // starting on systems that lack it. kernel32 stays loaded in every process, so its handle
        // needs no release.
        static const GetTempPath2Fn get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
        PathString buffer(MAX_PATH + 1, L'\0');
        if (!fill_growing(buffer, [](wchar_t* data, std::size_t size) -> std::size_t {
                const DWORD room = static_cast<DWORD>(size);
                // Either call only works out the path, which ends in a backslash; neither checks
                // that the folder exists.
                return get_temp_path2 ? get_temp_path2(room, data) : GetTempPathW(room, data);
            }))
            return OsError::last();
        return buffer;
    }

    Result<void> make_private_folder(const PathString& path) override { return make_folders(path); }

    Result<void> write_whole_file(const PathString& path, std::string_view bytes) override {
        // An existing file is emptied by the open itself, so if writing then fails the old content
        // is gone and the new may be incomplete.
        ScopedHandle h(open(path, GENERIC_WRITE, SHARE_ALL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
        if (!h.valid()) return OsError::last();
        return write_all(h.get(), bytes);
    }

    Result<void> create_exclusive(const PathString& path) override {
        // Testing for the name and creating the file are one step, so of two callers only one can
        // succeed; the other gets kind AlreadyExists. The new file is empty and is closed on
        // return.
        ScopedHandle h(open(path, GENERIC_WRITE, SHARE_ALL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
        if (!h.valid()) return OsError::last();
        return {};
    }

    Result<std::int64_t> modified_time(const PathString& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return OsError::last();
        // A count of 100-nanosecond steps since the start of 1601 in UTC, not Unix time, so it
        // must be converted before it is compared with times of that kind.
        return static_cast<std::int64_t>(
            join64(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
    }

    Result<std::string> read_whole_file(const PathString& path) override {
        ScopedHandle h(open(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
        if (!h.valid()) return OsError::last();
        std::string bytes;
        LARGE_INTEGER size;
        // The size only saves reallocations. If it is unknown or the file grows meanwhile, the
        // loop still reads to the actual end.
        if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        char buffer[64 * 1024];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return OsError::last();
            // Reading successfully but getting 0 bytes is how a file's end shows; an empty file
            // returns an empty string here.
            if (n == 0) return bytes;
            bytes.append(buffer, n);
        }
    }

    Result<void> delete_file(const PathString& path) override {
        // Works by path alone, without the identity check of remove_name. Folders and read-only
        // files are refused.
        if (!DeleteFileW(system_path(path).c_str())) return OsError::last();
        return {};
    }
};

}  // namespace

// An existing folder is fine; a file of that name is not.
Result<void> create_folder(const PathString& path) {
    // Creates one level only; a missing parent ends in kind NotFound.
    if (CreateDirectoryW(system_path(path).c_str(), nullptr)) return {};
    // Kept before the attributes are read, since that call may replace the last error and the
    // first failure is the one to report.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        // The same code comes for files and folders, so the attributes decide. A link to a folder
        // has the directory attribute and is accepted too.
        const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    }
    return OsError::from_code(static_cast<int>(code));
}

FileSystem& real_fs() {
    // Built on first use, which the language makes safe across threads, and shared by all callers.
    // They get a reference and must not delete it.
    static Win32FileSystem instance;
    return instance;
}

}  // namespace quelm::os
