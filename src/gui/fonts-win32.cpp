// Windows: the window's fonts from the system. Windows has Segoe UI, Segoe UI
// Symbol and Consolas; Wine has none of them, so each role falls back to other
// files in the fonts folder and then to whatever font GDI serves for a family
// name (Wine maps those to the host's fonts).
#include <windows.h>

#include <cwchar>
#include <fstream>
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

// The font file GDI uses for `family`, when it has a font of exactly that name.
FontBytes gdi_font(const wchar_t* family) {
    FontBytes bytes;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return bytes;
    LOGFONTW spec{};
    spec.lfHeight = -16;
    spec.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(spec.lfFaceName, family, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&spec);
    if (font) {
        HGDIOBJ old = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        // Collections ('ttcf') hold several fonts; only single font files are taken.
        if (_wcsicmp(face, family) == 0 && GetFontData(dc, 0x66637474, 0, nullptr, 0) == GDI_ERROR) {
            DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
            if (size != GDI_ERROR && size > 0) {
                bytes.resize(size);
                if (GetFontData(dc, 0, 0, bytes.data(), size) != size) bytes.clear();
            }
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return bytes;
}

// The first candidate that has every glyph of `glyphs`: files first, then GDI families.
FontBytes first_with(std::initializer_list<const wchar_t*> files,
                     std::initializer_list<const wchar_t*> families, std::u32string_view glyphs) {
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

FontFiles find_system_fonts() {
    FontFiles files;
    files.sans = first_with({L"segoeui.ttf", L"tahoma.ttf", L"arial.ttf", L"verdana.ttf"},
                            {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans", L"Liberation Sans"},
                            TEXT_GLYPHS);
    if (!font_has_glyphs(files.sans, SYMBOL_GLYPHS))
        files.symbols = first_with({L"seguisym.ttf", L"seguiemj.ttf"},
                                   {L"Segoe UI Symbol", L"DejaVu Sans", L"Symbola"}, SYMBOL_GLYPHS);
    files.mono = first_with({L"consola.ttf", L"cour.ttf", L"lucon.ttf"},
                            {L"Consolas", L"Courier New", L"DejaVu Sans Mono", L"Liberation Mono"}, U"äöü");
    return files;
}

}  // namespace quelm
