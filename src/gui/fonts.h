#pragma once
// Fonts of the window: the platform finds font files, this builds the atlas.

#include <string_view>
#include <vector>

#include "gui/app.h"

struct ImFontAtlas;

namespace quelm {

using FontBytes = std::vector<unsigned char>;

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

// Whether the TrueType/OpenType font in `data` maps every code point of `glyphs`.
bool font_has_glyphs(const FontBytes& data, std::u32string_view glyphs);

// The system's fonts for the window (platform backend: fontconfig, or the
// Windows fonts with a fallback chain that also works under Wine).
FontFiles find_system_fonts();

// Adds the window's fonts to `atlas` at `scale`; `files` must outlive the atlas.
// Missing files fall back to ImGui's built-in font.
Fonts build_fonts(ImFontAtlas& atlas, const FontFiles& files, float scale);

}  // namespace quelm
