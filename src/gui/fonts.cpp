#include "gui/fonts.h"

#include "imgui.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include "imstb_truetype.h"
#pragma GCC diagnostic pop

namespace quelm {
namespace {

// Latin, Greek, Cyrillic, punctuation, arrows, dingbats and U+FFFD: what paths
// and reasons commonly hold, besides the window's own texts.
const ImWchar FULL_RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F,
                               0x2190, 0x21FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0};
// Headings hold only the program's texts and numbers.
const ImWchar LABEL_RANGES[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0};

ImFont* add_font(ImFontAtlas& atlas, const FontBytes& main, const FontBytes& merge, float size,
                 const ImWchar* ranges) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    ImFont* font;
    if (main.empty()) {
        config.SizePixels = size;
        font = atlas.AddFontDefault(&config);
    } else {
        font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(main.data()),
                                          static_cast<int>(main.size()), size, &config, ranges);
    }
    if (!merge.empty()) {
        ImFontConfig merged;
        merged.FontDataOwnedByAtlas = false;
        merged.MergeMode = true;
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(merge.data()), static_cast<int>(merge.size()),
                                   size, &merged, ranges);
    }
    return font;
}

}  // namespace

bool font_has_glyphs(const FontBytes& data, std::u32string_view glyphs) {
    if (data.empty()) return false;
    int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return false;
    for (char32_t c : glyphs)
        if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) == 0) return false;
    return true;
}

Fonts build_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale) {
    const FontBytes& mono = files.mono.empty() ? files.sans : files.mono;
    Fonts fonts;
    // The first font added is ImGui's default: the body text.
    fonts.body = add_font(atlas, files.sans, files.symbols, 15 * scale, FULL_RANGES);
    fonts.small = add_font(atlas, files.sans, files.symbols, 12 * scale, FULL_RANGES);
    fonts.mono = add_font(atlas, mono, files.symbols, 14 * scale, FULL_RANGES);
    fonts.size16 = add_font(atlas, files.sans, files.symbols, 16 * scale, FULL_RANGES);
    fonts.size18 = add_font(atlas, files.sans, files.symbols, 18 * scale, LABEL_RANGES);
    fonts.size20 = add_font(atlas, files.sans, files.symbols, 20 * scale, LABEL_RANGES);
    fonts.heading = fonts.size18;
    return fonts;
}

}  // namespace quelm
