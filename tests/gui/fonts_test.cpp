#include "gui/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/headless.h"
#include "gui/real_app.h"
#include "support/temp_dir.h"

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

// Characters beyond the window's own texts, from scripts that paths commonly
// hold: the system must have a font for each (Debian: fonts-noto-cjk and
// DejaVu; Windows: YaHei, Yu Gothic, Malgun Gothic, Segoe UI Symbol; Wine: the
// host's fonts it serves).
TEST(FindFontFor, EveryScriptOfTheWindowHasAFont) {
    for (char32_t c : std::u32string_view(U"日本語中文한국어★☂→€")) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
        FontFace face = find_font_for(c);
        EXPECT_TRUE(font_has_glyphs(face.bytes, std::u32string_view(&c, 1), face.index));
    }
    EXPECT_TRUE(find_font_for(0xFDD0).bytes.empty()) << "a noncharacter has no font";
}

// A path in Japanese, drawn in a window whose fonts lack it: the frame asks for
// its characters, the new atlas has them, and no frame asks again.
TEST(WindowFonts, AtlasGrowsByTheCharactersFramesMeet) {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / test::path_from_utf8("日本語 ★.txt");
    test::write_file(file, "x");
    test::Headless ui;
    test::RealApp app;
    WindowFonts fonts(find_system_fonts());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_TRUE(fonts.update(atlas, app.glyph_wants, 1.0f, app.fonts)) << "the first call builds the atlas";
    EXPECT_FALSE(fonts.update(atlas, app.glyph_wants, 1.0f, app.fonts)) << "nothing new: nothing built";
    unsigned char* pixels;
    int width, height;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);

    ui.frame(app, {.dropped = {file.native()}});
    ui.frame(app);
    for (char32_t c : std::u32string_view(U"日本語★"))
        EXPECT_TRUE(app.glyph_wants.chars.count(c)) << "U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(app.glyph_wants.chars.count(U'.')) << "what the font has is not asked for";

    ASSERT_TRUE(fonts.update(atlas, app.glyph_wants, 1.0f, app.fonts));
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    for (ImFont* font : {app.fonts.body, app.fonts.mono, app.fonts.size20})
        for (char32_t c : std::u32string_view(U"日本語★"))
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << font->GetDebugName() << " U+" << std::hex << static_cast<unsigned>(c);
    unsigned asked = app.glyph_wants.version;
    ui.frame(app);
    ui.frame(app);
    EXPECT_EQ(app.glyph_wants.version, asked) << "the new atlas left characters out";

    // A character that no font has is looked for once, then left alone.
    app.glyph_wants.add(0xFDD0);
    EXPECT_TRUE(fonts.update(atlas, app.glyph_wants, 1.0f, app.fonts));
    app.glyph_wants.add(0xFDD0);
    EXPECT_FALSE(fonts.update(atlas, app.glyph_wants, 1.0f, app.fonts));
    EXPECT_TRUE(fonts.update(atlas, app.glyph_wants, 1.5f, app.fonts)) << "a new scale builds anew";
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    EXPECT_FLOAT_EQ(app.fonts.body->FontSize, 15 * 1.5f);
}

}  // namespace
}  // namespace quelm
