#pragma once
// The operating system's random source (EntropySource).

#include <cstddef>

#include "os/result.h"

namespace quelm {
namespace os {

// The operating system's random source.
class EntropySource {
public:
    virtual ~EntropySource() = default;

    // Fills `out`. Fails with ErrorKind::Unexpected when the system refuses:
    // it has no reason to give that would help (the code, if any, is kept).
    virtual Result<void> random_bytes(void* out, std::size_t size) = 0;
};

}  // namespace os
}  // namespace quelm
