#pragma once
// Turns a fuzzer's bytes into the inputs the targets take.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::fuzz {

// The bytes as UTF-16 code units (little end first); an odd last byte is dropped.
inline std::u16string utf16(const std::uint8_t* data, std::size_t size) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < size; i += 2) out.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    return out;
}

// The bytes cut at each zero byte into pieces.
inline std::vector<std::string> pieces(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) out.emplace_back();
        else out.back().push_back(char(data[i]));
    }
    return out;
}

}  // namespace quelm::fuzz
