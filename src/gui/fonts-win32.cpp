// Windows: the window's fonts from the system. Windows has Segoe UI, Segoe UI
// Symbol and Consolas; Wine has none of them, so each role falls back to other
// files in the fonts folder and then to whatever font GDI serves for a family
// name (Wine maps those to the host's fonts).
#include <windows.h>

#include <cwchar>
#include <fstream>
#include <set>
#include <vector>
#include <string>

#include "gui/fonts.h"

namespace quelm {
namespace {

std::wstring fonts_folder() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buffer, n) + L"\\Fonts\\";
}

FontBytes read_file(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return {};
    return FontBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 'ttcf' table: a font collection, which holds several fonts in one file.
constexpr DWORD COLLECTION_TABLE = 0x66637474;

// A memory device context with GDI's font `family` selected, all released at
// the end of the scope.
class SelectedFont {
public:
    explicit SelectedFont(const wchar_t* family) : dc_(CreateCompatibleDC(nullptr)) {
        if (!dc_) return;
        LOGFONTW spec{};
        spec.lfHeight = -16;
        spec.lfCharSet = DEFAULT_CHARSET;
        wcsncpy(spec.lfFaceName, family, LF_FACESIZE - 1);
        font_ = CreateFontIndirectW(&spec);
        if (font_) old_ = SelectObject(dc_, font_);
    }
    ~SelectedFont() {
        if (font_) {
            SelectObject(dc_, old_);
            DeleteObject(font_);
        }
        if (dc_) DeleteDC(dc_);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

    // nullptr when the font could not be made.
    HDC dc() const { return font_ ? dc_ : nullptr; }

private:
    HDC dc_;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The table `table` of the selected font (0: its whole file); empty when GDI has none.
FontBytes font_data(HDC dc, DWORD table) {
    FontBytes bytes;
    const DWORD size = GetFontData(dc, table, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0) return bytes;
    bytes.resize(size);
    if (GetFontData(dc, table, 0, bytes.data(), size) != size) bytes.clear();
    return bytes;
}

bool in_collection(HDC dc) { return GetFontData(dc, COLLECTION_TABLE, 0, nullptr, 0) != GDI_ERROR; }

// The font file GDI uses for `family`, when it has a font of exactly that name.
FontBytes gdi_font(const wchar_t* family) {
    SelectedFont selected(family);
    HDC dc = selected.dc();
    if (!dc) return {};
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    // Only single font files are taken here.
    if (_wcsicmp(face, family) != 0 || in_collection(dc)) return {};
    return font_data(dc, 0);
}

// The face of a font file or collection that has `c`, or -1.
int face_with(const FontBytes& bytes, char32_t c) {
    std::u32string_view one(&c, 1);
    // A single font file reads as a collection of one.
    for (int index = 0; index < 64; ++index) {
        if (font_has_glyphs(bytes, one, index)) return index;
        if (!font_has_glyphs(bytes, U"", index + 1)) break;
    }
    return -1;
}

// Every font family GDI knows, in its order; under Wine these include the host's fonts.
std::vector<std::wstring> gdi_families() {
    std::vector<std::wstring> families;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return families;
    LOGFONTW spec{};
    spec.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(
        dc, &spec,
        [](const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM out) -> int {
            auto& list = *reinterpret_cast<std::vector<std::wstring>*>(out);
            std::wstring name = font->lfFaceName;
            // Vertical variants ('@') and bitmap fonts are of no use to the atlas;
            // OpenType fonts with PostScript outlines come without TRUETYPE_FONTTYPE.
            if (!(type & RASTER_FONTTYPE) && !name.empty() && name[0] != L'@' && (list.empty() || list.back() != name))
                list.push_back(std::move(name));
            return 1;
        },
        reinterpret_cast<LPARAM>(&families), 0);
    DeleteDC(dc);
    std::set<std::wstring> seen;
    std::vector<std::wstring> unique;
    for (auto& name : families)
        if (seen.insert(name).second) unique.push_back(std::move(name));
    return unique;
}

// Whether the selected font maps `c` (GDI reports the Basic Multilingual Plane only).
bool maps_char(HDC dc, char32_t c) {
    const DWORD size = GetFontUnicodeRanges(dc, nullptr);
    if (size == 0 || c > 0xFFFF) return false;
    std::vector<unsigned char> buffer(size);
    auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    if (!GetFontUnicodeRanges(dc, set)) return false;
    for (DWORD i = 0; i < set->cRanges; ++i)
        if (c >= set->ranges[i].wcLow && c < set->ranges[i].wcLow + set->ranges[i].cGlyphs) return true;
    return false;
}

// The whole file behind GDI's font `family` if it maps `c`, collections included.
FontBytes gdi_font_with(const std::wstring& family, char32_t c) {
    SelectedFont selected(family.c_str());
    HDC dc = selected.dc();
    if (!dc || !maps_char(dc, c)) return {};
    return font_data(dc, in_collection(dc) ? COLLECTION_TABLE : 0);
}

// The first candidate that has every glyph of `glyphs`: files first, then GDI families.
FontBytes first_with(std::initializer_list<const wchar_t*> files, std::initializer_list<const wchar_t*> families,
                     std::u32string_view glyphs) {
    std::wstring folder = fonts_folder();
    if (!folder.empty()) {
        for (const wchar_t* name : files) {
            FontBytes bytes = read_file(folder + name);
            if (font_has_glyphs(bytes, glyphs)) return bytes;
        }
    }
    for (const wchar_t* family : families) {
        FontBytes bytes = gdi_font(family);
        if (font_has_glyphs(bytes, glyphs)) return bytes;
    }
    return {};
}

}  // namespace

FontFace find_font_for(char32_t c) {
    // Windows' own fonts for the scripts that names commonly hold, in this order.
    static const wchar_t* const FILES[] = {L"segoeui.ttf", L"msyh.ttc",    L"YuGothR.ttc",  L"yugothic.ttf",
                                           L"malgun.ttf",  L"Nirmala.ttf", L"seguisym.ttf", L"ebrima.ttf",
                                           L"gadugi.ttf",  L"mmrtext.ttf", L"himalaya.ttf", L"simsun.ttc",
                                           L"meiryo.ttc",  L"msjh.ttc",    L"arialuni.ttf", L"seguiemj.ttf"};
    std::wstring folder = fonts_folder();
    if (!folder.empty()) {
        for (const wchar_t* name : FILES) {
            FontBytes bytes = read_file(folder + name);
            int index = face_with(bytes, c);
            if (index >= 0) return FontFace{std::move(bytes), index};
        }
    }
    // Then whatever else the system serves (under Wine: the host's fonts).
    static const std::vector<std::wstring> families = gdi_families();
    for (const auto& family : families) {
        FontBytes bytes = gdi_font_with(family, c);
        int index = face_with(bytes, c);
        if (index >= 0) return FontFace{std::move(bytes), index};
    }
    return {};
}

FontFiles find_system_fonts() {
    FontFiles files;
    files.sans = first_with({L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf", L"verdana.ttf"},
                            {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans", L"Liberation Sans"}, TEXT_GLYPHS);
    if (!font_has_glyphs(files.sans, SYMBOL_GLYPHS))
        files.symbols = first_with({L"seguisym.ttf", L"seguiemj.ttf"}, {L"Segoe UI Symbol", L"DejaVu Sans", L"Symbola"},
                                   SYMBOL_GLYPHS);
    files.mono = first_with({L"consola.ttf", L"cour.ttf", L"lucon.ttf"},
                            {L"Consolas", L"Courier New", L"DejaVu Sans Mono", L"Liberation Mono"}, U"äöü");
    return files;
}

}  // namespace quelm
