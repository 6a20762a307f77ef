#pragma once
// FNV-1a, 64 bits: a cheap digest for telling things apart, never for secrets.

#include <cstddef>
#include <cstdint>

namespace quelm::os {

class Fnv1a {
public:
    void mix(const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3u;
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325u;
};

}  // namespace quelm::os
