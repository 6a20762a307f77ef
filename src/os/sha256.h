#pragma once
// SHA-256 from the platform's own implementation (CNG on Windows, Nettle on
// Linux): a digest that a reviewing step and a later run can compare.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/result.h"

namespace quelm::os {

using Sha256 = std::array<std::uint8_t, 32>;

// A digest taken piece by piece, so that a long input need not be held whole.
class Sha256Hasher {
public:
    // Fails only where the platform's provider cannot be opened (Windows),
    // with the system's error.
    static Result<Sha256Hasher> create();

    void update(std::string_view bytes);
    // The digest of everything given; the hasher is used up. Fails with the
    // system's error where the provider failed on the way (Windows).
    Result<Sha256> finish();

private:
    // Each backend's own, and its own deletion of it.
    struct State;
    struct Release {
        void operator()(State* state) const;
    };
    explicit Sha256Hasher(std::unique_ptr<State, Release> state) : state_(std::move(state)) {}
    std::unique_ptr<State, Release> state_;
};

// The SHA-256 of `bytes`.
Result<Sha256> sha256(std::string_view bytes);

}  // namespace quelm::os
