#pragma once
// The window icon: the project's 512 x 512 PNG, stored in the program.

#include <cstddef>
#include <optional>
#include <vector>

namespace quelm {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // RGBA, row by row, top row first
};

std::optional<RgbaImage> decode_png(const unsigned char* data, std::size_t size);

// The stored icon, decoded; a failure ends the program with "eingebettetes Icon".
RgbaImage window_icon();

}  // namespace quelm
