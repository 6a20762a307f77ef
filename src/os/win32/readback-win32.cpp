// Reading back an overwrite through the exclusive handle that wrote it: its
// share mode lets no second, uncached handle in, and the volume's device is
// not read here.
#include <windows.h>

#include "os/readback.h"

namespace quelm::os {
namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

class RealReadBack final : public ReadBackDisk {
public:
    Result<void, NoReadBack> read_past_cache(FileHandle /*file*/) override { return os::ok(); }

    Result<std::size_t> read_at(FileHandle handle, std::uint64_t offset, void* buffer, std::size_t size) override {
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle_of(handle), buffer, DWORD(size), &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
            return OsError::last();
        }
        return std::size_t(got);
    }

    void close_device(FileHandle device) override {
        if (device != NO_FILE) ::CloseHandle(handle_of(device));
    }
};

}  // namespace

ReadBackDisk& real_read_back() {
    static RealReadBack disk;
    return disk;
}

}  // namespace quelm::os
