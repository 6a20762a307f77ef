// Linux: the window's fonts through fontconfig.
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>
#include <string>

#include "gui/fonts.h"

namespace quelm {
namespace {

FontBytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return FontBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The best match for `family` that covers `glyphs`, or nothing.
FontBytes match(const char* family, std::u32string_view glyphs, bool monospace) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (monospace) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcCharSet* charset = FcCharSetCreate();
    for (char32_t c : glyphs) FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FontBytes bytes;
    FcChar8* file = nullptr;
    if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        bytes = read_file(reinterpret_cast<const char*>(file));
        if (!font_has_glyphs(bytes, glyphs)) bytes.clear();
    }
    if (found) FcPatternDestroy(found);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return bytes;
}

}  // namespace

FontFiles find_system_fonts() {
    FontFiles files;
    if (!FcInit()) return files;
    files.sans = match("sans-serif", TEXT_GLYPHS, /*monospace=*/false);
    if (!font_has_glyphs(files.sans, SYMBOL_GLYPHS))
        files.symbols = match("sans-serif", SYMBOL_GLYPHS, /*monospace=*/false);
    files.mono = match("monospace", U"äöü", /*monospace=*/true);
    return files;
}

}  // namespace quelm
