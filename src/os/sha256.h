#pragma once
// SHA-256 from the platform's own implementation (CNG on Windows, Nettle on
// Linux): a digest that a reviewing step and a later run can compare.

#include <array>
#include <cstdint>
#include <string_view>

#include "os/result.h"

namespace quelm::os {

using Sha256 = std::array<std::uint8_t, 32>;

// The SHA-256 of `bytes`. Fails only where the platform's provider cannot be
// opened (Windows), with the system's error.
Result<Sha256> sha256(std::string_view bytes);

}  // namespace quelm::os
