// Fill files on Windows: delete-on-close files in a fresh folder of random
// name, which the system removes when the last handle goes, a killed process
// included; the volume's space from GetDiskFreeSpaceExW.
#include <windows.h>

#include "os/free_space.h"
#include "os/win32/util-win32.h"

namespace quelm::os {
namespace {

// winerror.h's code for a write beyond the user's disk quota (not in every mingw-w64 header).
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

PathString joined(const PathString& folder, const PathString& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

// The path as the user writes it: \\?\C:\x as C:\x, \\?\UNC\server\share as \\server\share.
PathString without_verbatim_prefix(const PathString& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
    if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
    return path;
}

// A killed run leaves its folder behind, empty (the system deleted each file
// as its handle went): gone with the next run.
void remove_empty_leftovers(const PathString& folder) {
    WIN32_FIND_DATAW data;
    const PathString pattern = joined(folder, PathString(FILL_FOLDER_PREFIX.begin(), FILL_FOLDER_PREFIX.end()) + L"*");
    const HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // Only an empty folder goes.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            RemoveDirectoryW(joined(folder, data.cFileName).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

class WindowsFillDisk final : public FillDisk {
public:
    Result<VolumeSpace> volume_space(const PathString& folder) override {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return OsError::last();
        PathString root(folder.size() + MAX_PATH + 2, L'\0');
        // The volume as the user knows it: without the verbatim prefix.
        if (!GetVolumePathNameW(win32::system_path(folder).c_str(), root.data(), static_cast<DWORD>(root.size())))
            return OsError::last();
        root.resize(wcslen(root.c_str()));
        VolumeSpace space;
        space.volume = without_verbatim_prefix(root);
        ULARGE_INTEGER caller{}, total{}, all_free{};
        // Asked of the folder itself: a folder may lie on a volume mounted inside the drive.
        if (!GetDiskFreeSpaceExW(folder.c_str(), &caller, &total, &all_free)) return OsError::last();
        space.total = total.QuadPart;
        space.available = caller.QuadPart;
        // What the volume has free beyond what this caller may take is a disk quota's.
        space.kept_by_quota = all_free.QuadPart > caller.QuadPart ? all_free.QuadPart - caller.QuadPart : 0;
        DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
        if (GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &free_clusters, &clusters) && sectors * bytes != 0)
            space.block_size = std::uint64_t(sectors) * bytes;
        wchar_t name[MAX_PATH + 1] = {};
        DWORD serial = 0, flags = 0;
        if (GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, &flags, name, MAX_PATH + 1)) {
            space.volume_serial = serial;
            space.read_only = (flags & FILE_READ_ONLY_VOLUME) != 0;
            for (const wchar_t* c = name; *c != 0; ++c) space.file_system.push_back(static_cast<char>(*c));
        }
        space.network = GetDriveTypeW(root.c_str()) == DRIVE_REMOTE ||
                        (root.starts_with(L"\\\\") && !root.starts_with(L"\\\\?\\") && !root.starts_with(L"\\\\.\\"));
        return space;
    }

    Result<PathString> temp_folder() override { return real_fs().temp_folder(); }

    Result<FillPlace> open_fill_place(const PathString& folder, const PathString& fresh_name) override {
        FillPlace place;
        place.path = folder;
        place.nameless = false;
        place.fresh_folder = joined(folder, fresh_name);
        remove_empty_leftovers(folder);
        if (!CreateDirectoryW(place.fresh_folder.c_str(), nullptr)) return OsError::last();
        // Hidden from Explorer while it lasts.
        SetFileAttributesW(place.fresh_folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
        return place;
    }

    Result<FileHandle> create_fill(const FillPlace& place, const PathString& name) override {
        const HANDLE file = CreateFileW(joined(place.fresh_folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) return OsError::last();
        return reinterpret_cast<FileHandle>(file);
    }

    Result<FillWrite> write(FileHandle file, const void* data, std::size_t size) override {
        DWORD wrote = 0;
        const DWORD n = static_cast<DWORD>(size);
        if (WriteFile(reinterpret_cast<HANDLE>(file), data, n, &wrote, nullptr))
            return FillWrite{wrote, FillWrite::Stop::None};
        const DWORD code = GetLastError();
        switch (code) {
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return FillWrite{wrote, FillWrite::Stop::Full};
            case DISK_QUOTA_EXCEEDED:
                return FillWrite{wrote, FillWrite::Stop::Quota};
            case ERROR_FILE_TOO_LARGE:
                return FillWrite{wrote, FillWrite::Stop::FileTooLarge};
            default:
                return OsError::from_code(static_cast<int>(code));
        }
    }

    void start_writeback(FileHandle, std::uint64_t, std::uint64_t) override {}
    void drop_cached(FileHandle, std::uint64_t, std::uint64_t) override {}

    Result<void> flush(FileHandle file) override {
        if (!FlushFileBuffers(reinterpret_cast<HANDLE>(file))) return OsError::last();
        return os::ok();
    }

    void release(FileHandle file) override { CloseHandle(reinterpret_cast<HANDLE>(file)); }

    void close_fill_place(FillPlace& place) override {
        if (!place.fresh_folder.empty()) RemoveDirectoryW(place.fresh_folder.c_str());
        place.fresh_folder.clear();
    }
};

}  // namespace

FillDisk& real_fill_disk() {
    static WindowsFillDisk disk;
    return disk;
}

}  // namespace quelm::os
