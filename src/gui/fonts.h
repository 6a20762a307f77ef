#pragma once
// Fonts of the window: the platform finds font files, this builds the atlas.

#include <deque>
#include <set>
#include <string_view>
#include <vector>

#include "gui/app.h"
#include "imgui.h"

namespace quelm {

using FontBytes = std::vector<unsigned char>;

// A font file in memory; `index` is the face within a collection (.ttc).
struct FontFace {
    FontBytes bytes;
    int index = 0;
};

// Font files found on the system; an empty one is not available.
struct FontFiles {
    FontBytes sans;     // proportional text, with the umlauts and the typographic marks
    FontBytes symbols;  // merged into sans for what it lacks (check marks)
    FontBytes mono;     // paths
};

// Characters of the window's texts beyond ASCII that the text font must have.
inline constexpr std::u32string_view TEXT_GLYPHS = U"äöüÄÖÜß–…„“”";
// Symbols shown in the result and the console texts.
inline constexpr std::u32string_view SYMBOL_GLYPHS = U"✔✗";

// Whether face `index` of the TrueType/OpenType data maps every code point of `glyphs`.
bool font_has_glyphs(const FontBytes& data, std::u32string_view glyphs, int index = 0);

// The system's fonts for the window (platform backend: fontconfig, or the
// Windows fonts with a fallback chain that also works under Wine).
FontFiles find_system_fonts();

// A system font that has `c`, for merging into the window's fonts; an empty
// face when the system has none (platform backend).
FontFace find_font_for(char32_t c);

// Adds the window's fonts to `atlas` at `scale`, each with `fallbacks` merged
// in for the characters of `extra`; `files` and `fallbacks` must outlive the
// atlas. Missing files fall back to ImGui's built-in font.
Fonts build_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale, const std::deque<FontFace>& fallbacks = {},
                  const std::set<char32_t>& extra = {});

// The window's fonts over the life of the window: rebuilt when the scale
// changes and when frames met characters that no font in the atlas has yet,
// with a system font found for each of them.
class WindowFonts {
public:
    explicit WindowFonts(FontFiles files) : files_(std::move(files)) {}

    // Rebuilds `atlas` and `fonts` when needed; returns whether it did, and
    // the renderer must then upload the atlas again. Characters that no font
    // of the system has are looked for once and then left to U+FFFD.
    bool update(ImFontAtlas& atlas, const GlyphWants& wants, float scale, Fonts& fonts);

    const std::deque<FontFace>& fallbacks() const { return fallbacks_; }

private:
    bool covered(char32_t c) const;

    FontFiles files_;
    std::deque<FontFace> fallbacks_;  // never moved: the atlas points into them
    std::set<char32_t> looked_for_;
    unsigned wants_seen_ = 0;
    float scale_ = 0.0f;
};

}  // namespace quelm
