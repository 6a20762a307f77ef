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

struct Sha256Hasher::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS status = 0;  // the first failure on the way
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

void Sha256Hasher::Release::operator()(State* state) const { delete state; }

Result<Sha256Hasher> Sha256Hasher::create() {
    std::unique_ptr<State, Release> state(new State);
    if (NTSTATUS status = BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        failed(status))
        return error_of(status);
    if (NTSTATUS status = BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0); failed(status))
        return error_of(status);
    return Sha256Hasher(std::move(state));
}

void Sha256Hasher::update(std::string_view bytes) {
    // One call takes at most 4 GiB - 1 bytes.
    constexpr std::size_t most = std::numeric_limits<ULONG>::max();
    for (std::size_t at = 0; !failed(state_->status) && at < bytes.size(); at += most) {
        const std::size_t n = bytes.size() - at < most ? bytes.size() - at : most;
        state_->status = BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                                        static_cast<ULONG>(n), 0);
    }
}

Result<Sha256> Sha256Hasher::finish() {
    Sha256 digest{};
    if (!failed(state_->status))
        state_->status = BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (failed(state_->status)) return error_of(state_->status);
    return digest;
}

}  // namespace quelm::os
