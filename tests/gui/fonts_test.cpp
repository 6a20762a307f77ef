#include "gui/fonts.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Natively this asks fontconfig; under Wine it walks the Windows fallback
// chain, which there must end at a host font served through GDI.
TEST(SystemFonts, CoverEveryTextOfTheWindow) {
    FontFiles files = find_system_fonts();
    ASSERT_FALSE(files.sans.empty()) << "no text font found";
    EXPECT_TRUE(font_has_glyphs(files.sans, TEXT_GLYPHS));
    EXPECT_TRUE(font_has_glyphs(files.sans, SYMBOL_GLYPHS) || font_has_glyphs(files.symbols, SYMBOL_GLYPHS))
        << "neither the text font nor a merged one has the check marks";
    EXPECT_FALSE(files.mono.empty()) << "no monospace font found";
}

TEST(FontHasGlyphs, RejectsWhatIsNoFont) {
    EXPECT_FALSE(font_has_glyphs({}, U"a"));
    EXPECT_FALSE(font_has_glyphs(FontBytes(64, 0x41), U"a"));
}

}  // namespace
}  // namespace quelm
