/*
 * Decodes PNG bytes to RGBA pixels with a file-local, PNG-only stb_image, and does so for the icon
 * embedded in the program.
 */
#include "gui/icon.h"

#include <cstdio>
#include <cstdlib>

#include "quelm_icon_png.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace quelm {

std::optional<RgbaImage> decode_png(const unsigned char* data, std::size_t size) {
    int width = 0, height = 0, channels = 0;
    // Asking for 4 yields RGBA whatever the PNG holds; `channels` gets the file's own count.
    unsigned char* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return std::nullopt;
    // Copies the pixels, 512 x 512 x 4 = 1,048,576 bytes for the icon, so stb_image's buffer can
    // be freed.
    RgbaImage image{width, height, {pixels, pixels + std::size_t(width) * height * 4}};
    stbi_image_free(pixels);
    return image;
}

RgbaImage window_icon() {
    auto image = decode_png(QUELM_ICON_PNG, sizeof QUELM_ICON_PNG);
    if (!image) {
        std::fputs("eingebettetes Icon\n", stderr);
        std::abort();
    }
    // Without the move, returning `*image` would copy the pixels.
    return std::move(*image);
}

}  // namespace quelm
