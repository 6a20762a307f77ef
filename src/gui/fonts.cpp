#include "gui/fonts.h"

#include <utility>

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

// Adds a font from bytes that the caller keeps. ImGui copies bytes that it
// does not own, once per font and size; a CJK collection is tens of
// megabytes, so the atlas borrows them instead: taken as its own (no copy),
// then marked as not its own (never freed by it).
ImFont* add_borrowed(ImFontAtlas& atlas, const FontBytes& bytes, ImFontConfig config, const ImWchar* ranges) {
    config.FontData = const_cast<unsigned char*>(bytes.data());
    config.FontDataSize = static_cast<int>(bytes.size());
    config.FontDataOwnedByAtlas = true;
    config.GlyphRanges = ranges;
    ImFont* font = atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

// The font's ascent-to-descent height in ems: ImGui sizes a font by that
// height, so a merged font with a taller one (CJK fonts) would come out small.
float height_in_ems(const FontBytes& bytes, int index) {
    stbtt_fontinfo info;
    int offset = bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes.data(), index);
    if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) return 1.0f;
    return stbtt_ScaleForMappingEmToPixels(&info, 1.0f) / stbtt_ScaleForPixelHeight(&info, 1.0f);
}

ImFont* add_font(ImFontAtlas& atlas, const FontBytes& main, const FontBytes& merge,
                 const std::deque<FontFace>& fallbacks, float size, const ImWchar* ranges) {
    ImFontConfig config;
    config.SizePixels = size;
    ImFont* font;
    if (main.empty()) {
        font = atlas.AddFontDefault(&config);
    } else {
        font = add_borrowed(atlas, main, config, ranges);
    }
    // A merged font adds only the glyphs that the fonts before it lack.
    float main_ems = main.empty() ? 0.0f : height_in_ems(main, 0);
    auto merge_in = [&](const FontBytes& bytes, int index) {
        ImFontConfig merged;
        // The same em size as the main font's, so the scripts match in size.
        merged.SizePixels = main_ems > 0 ? size * height_in_ems(bytes, index) / main_ems : size;
        merged.MergeMode = true;
        merged.FontNo = index;
        add_borrowed(atlas, bytes, merged, ranges);
    };
    if (!merge.empty()) merge_in(merge, 0);
    for (const FontFace& face : fallbacks) merge_in(face.bytes, face.index);
    return font;
}

// `base` plus every character of `extra`, as ImGui glyph ranges.
ImVector<ImWchar> ranges_with(const ImWchar* base, const std::set<char32_t>& extra) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(base);
    for (char32_t c : extra)
        if (c <= IM_UNICODE_CODEPOINT_MAX) builder.AddChar(static_cast<ImWchar>(c));
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    return ranges;
}

}  // namespace

bool font_has_glyphs(const FontBytes& data, std::u32string_view glyphs, int index) {
    if (data.empty()) return false;
    int offset = stbtt_GetFontOffsetForIndex(data.data(), index);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return false;
    for (char32_t c : glyphs)
        if (stbtt_FindGlyphIndex(&info, static_cast<int>(c)) == 0) return false;
    return true;
}

Fonts build_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale, const std::deque<FontFace>& fallbacks,
                  const std::set<char32_t>& extra) {
    // The atlas reads the ranges only when it is built: they live as long as the program.
    static ImVector<ImWchar> full, labels;
    full = ranges_with(FULL_RANGES, extra);
    labels = ranges_with(LABEL_RANGES, extra);
    const FontBytes& mono = files.mono.empty() ? files.sans : files.mono;
    Fonts fonts;
    // The first font added is ImGui's default: the body text.
    fonts.body = add_font(atlas, files.sans, files.symbols, fallbacks, 15 * scale, full.Data);
    fonts.small = add_font(atlas, files.sans, files.symbols, fallbacks, 12 * scale, full.Data);
    fonts.mono = add_font(atlas, mono, files.symbols, fallbacks, 14 * scale, full.Data);
    fonts.size16 = add_font(atlas, files.sans, files.symbols, fallbacks, 16 * scale, full.Data);
    fonts.size18 = add_font(atlas, files.sans, files.symbols, fallbacks, 18 * scale, labels.Data);
    fonts.size20 = add_font(atlas, files.sans, files.symbols, fallbacks, 20 * scale, labels.Data);
    fonts.heading = fonts.size18;
    static unsigned generation = 0;
    fonts.generation = ++generation;
    return fonts;
}

bool WindowFonts::covered(char32_t c) const {
    std::u32string_view one(&c, 1);
    // Merged fonts serve every font of the window; the text and path fonts each serve their own.
    if (font_has_glyphs(files_.symbols, one)) return true;
    if (font_has_glyphs(files_.sans, one) && (files_.mono.empty() || font_has_glyphs(files_.mono, one))) return true;
    for (const FontFace& face : fallbacks_)
        if (font_has_glyphs(face.bytes, one, face.index)) return true;
    return false;
}

bool WindowFonts::update(ImFontAtlas& atlas, const GlyphWants& wants, float scale, Fonts& fonts) {
    bool new_chars = false;
    if (wants.version != wants_seen_) {
        wants_seen_ = wants.version;
        for (char32_t c : wants.chars) {
            if (!looked_for_.insert(c).second) continue;
            new_chars = true;
            if (covered(c)) continue;
            FontFace face = find_font_for(c);
            if (font_has_glyphs(face.bytes, std::u32string_view(&c, 1), face.index))
                fallbacks_.push_back(std::move(face));
        }
    }
    if (!new_chars && scale == scale_) return false;
    scale_ = scale;
    atlas.Clear();
    fonts = build_fonts(atlas, files_, scale, fallbacks_, looked_for_);
    return true;
}

}  // namespace quelm
