// Linux: the window's fonts through fontconfig.
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <string>
#include <utility>

#include "gui/fonts.h"

namespace quelm {
namespace {

// Asks fontconfig for font files, loads each candidate whole into memory and keeps it only if
// font_has_glyphs finds the wanted characters in it. One entry point fills the window's fixed
// roles through match; the other walks a sorted list for a single missing character. Both call
// FcInit first, and empty bytes stand for "no font" throughout.
FontBytes read_file(const std::string& path) {
    // In one piece: CJK collections are tens of megabytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    // The stream was opened at its end, so the position is the file size; it is -1 on failure,
    // which the next check also catches.
    std::streamoff size = in.tellg();
    if (size <= 0) return {};
    FontBytes bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

// The best match for `family` that covers `glyphs`, or nothing.
FontBytes match(const char* family, std::u32string_view glyphs, bool monospace) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (monospace) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    FcCharSet* charset = FcCharSetCreate();
    for (char32_t c : glyphs) FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    // Both substitutions must follow the last added property and precede the match: they apply the
    // user's configuration and fill in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FontBytes bytes;
    FcChar8* file = nullptr;
    if (found && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        bytes = read_file(reinterpret_cast<const char*>(file));
        // FcFontMatch returns the nearest font even when it lacks some of the glyphs, so the file
        // itself is checked.
        if (!font_has_glyphs(bytes, glyphs)) bytes.clear();
    }
    // The file name belongs to this pattern, so it is released only after the read.
    if (found) FcPatternDestroy(found);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return bytes;
}

}  // namespace

FontFace find_font_for(char32_t c) {
    FontFace face;
    if (!FcInit()) return face;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The fonts in order of preference; the first that has the character.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, /*trim=*/FcFalse, nullptr, &result);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        // Checking the listed character set first avoids loading files that cannot help.
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c) ||
            FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        // The face within a collection; it stays 0 when the pattern names none.
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        FontBytes bytes = read_file(reinterpret_cast<const char*>(file));
        // fontconfig also lists formats that the rasterizer cannot read (bitmap fonts).
        if (font_has_glyphs(bytes, std::u32string_view(&c, 1), index)) {
            face.bytes = std::move(bytes);
            face.index = index;
            break;
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return face;
}

FontFiles find_system_fonts() {
    FontFiles files;
    if (!FcInit()) return files;
    files.sans = match("sans-serif", TEXT_GLYPHS, /*monospace=*/false);
    // A separate symbol font is looked up only when the text font lacks those glyphs; otherwise
    // symbols stays empty.
    if (!font_has_glyphs(files.sans, SYMBOL_GLYPHS))
        files.symbols = match("sans-serif", SYMBOL_GLYPHS, /*monospace=*/false);
    files.mono = match("monospace", U"äöü", /*monospace=*/true);
    return files;
}

}  // namespace quelm
