// SHA-256 through CNG.
#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <limits>

#include "os/sha256.h"

namespace quelm::os {
namespace {

bool failed(NTSTATUS status) { return status < 0; }

// CNG reports NTSTATUS codes; the program's errors carry Win32 codes.
OsError error_of(NTSTATUS status) {
    return OsError::from_code(static_cast<int>(RtlNtStatusToDosError(status)));
}

}  // namespace

Result<Sha256> sha256(std::string_view bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0); failed(status))
        return error_of(status);
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    // One call takes at most 4 GiB - 1 bytes.
    constexpr std::size_t most = std::numeric_limits<ULONG>::max();
    for (std::size_t at = 0; !failed(status) && at < bytes.size(); at += most) {
        const std::size_t n = bytes.size() - at < most ? bytes.size() - at : most;
        status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                                static_cast<ULONG>(n), 0);
    }
    Sha256 digest{};
    if (!failed(status)) status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (hash != nullptr) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (failed(status)) return error_of(status);
    return digest;
}

}  // namespace quelm::os
