/*
 * Checks the window icon by its size and two alpha samples, and that the PNG decoder turns down
 * eight bytes of junk.
 */
#include "gui/icon.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(WindowIcon, StoredImageIs512SquareRgba) {
    RgbaImage icon = window_icon();
    EXPECT_EQ(icon.width, 512);
    EXPECT_EQ(icon.height, 512);
    ASSERT_EQ(icon.pixels.size(), 512u * 512u * 4u);
    EXPECT_EQ(icon.pixels[3], 0) << "the corner outside the rounded square is transparent";
    EXPECT_EQ(icon.pixels[(256 * 512 + 256) * 4 + 3], 255) << "the middle is opaque";
}

TEST(DecodePng, RefusesWhatIsNoPng) {
    // Begins like a PNG signature, 0x89 'P' 'N' 'G', but goes on with 0 where 0x0D belongs.
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    EXPECT_FALSE(decode_png(junk, sizeof junk));
}

}  // namespace
}  // namespace quelm
