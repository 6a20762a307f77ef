#pragma once
// Pairs of names that different renderers have shown alike, each name with
// the text the console shows for it. Shared by the console's and the window's
// tests: both must show the two names of a pair apart.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace quelm::test {

struct ShownName {
    std::string raw;      // UTF-8, or bytes that are no UTF-8
    std::string console;  // as the console shows it
    bool on_windows;      // Windows can hold it: Unicode, no control character, trailing blank or device name
};

struct LookAlikePair {
    ShownName a, b;
};

inline std::string forged_row_name(const char* slash) {
    return std::string("notes.txt") + std::string(60, ' ') + slash + "home" + slash + "alice" + slash + "Documents" +
           slash + "thesis.pdf";
}

inline std::string repeated(const char* text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// The punctuation marks and symbols that draw like `/` or `\` (Unicode's
// confusables of the two, and the fullwidth forms): written out here, apart
// from the program's table.
inline constexpr char32_t SEPARATOR_LOOK_ALIKES[] = {
    0x1735, 0x2041, 0x2044, 0x2215, 0x2216, 0x2571, 0x27CB, 0x27CD, 0x29F5, 0x29F8, 0x29F9,
    0x2F02, 0x2F03, 0x31D3, 0x31D4, 0xFE68, 0xFF0F, 0xFF3C, 0x1D20F, 0x1D23A, 0x1D23B,
};

inline std::string utf8_of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// "names" and "thesis.pdf" joined by a separator look-alike, as it is and as
// the console shows it: a name that would pass for the path names/thesis.pdf.
inline ShownName posing_as_path(char32_t look_alike) {
    char code[16];
    std::snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(look_alike));
    return {"names" + utf8_of(look_alike) + "thesis.pdf", std::string("names") + code + "thesis.pdf", true};
}

inline const std::vector<LookAlikePair>& look_alike_pairs() {
    static const std::vector<LookAlikePair> pairs = {
        {{"ab", "ab", true}, {"a\u200Bb", "a\\u{200B}b", true}},
        {{"xy", "xy", true}, {"x\u200Dy", "x\\u{200D}y", true}},
        {{"\U0001F468\U0001F469\U0001F467", "\U0001F468\U0001F469\U0001F467", true},
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\\u{200D}\U0001F469\\u{200D}\U0001F467", true}},
        {{"wjx", "wjx", true}, {"wj\u2060x", "wj\\u{2060}x", true}},
        {{"lrm", "lrm", true}, {"lrm\u200E", "lrm\\u{200E}", true}},
        {{"cgjx", "cgjx", true}, {"cgj\u034Fx", "cgj\\u{034F}x", true}},
        {{"\u2764", "\u2764", true}, {"\u2764\uFE0F", "\u2764\\u{FE0F}", true}},
        {{"a b", "a b", true}, {"a\u00A0b", "a\\u{00A0}b", true}},
        {{"a\u00A0b", "a\\u{00A0}b", true}, {"a\u2007b", "a\\u{2007}b", true}},
        {{" ", "\\u{0020}", false}, {"\u00A0", "\\u{00A0}", true}},
        {{"trail.txt", "trail.txt", true}, {"trail.txt ", "trail.txt\\u{0020}", false}},
        {{"con", "con", false}, {"con ", "con\\u{0020}", false}},
        {{"lead", "lead", true}, {" lead", "\\u{0020}lead", true}},
        {{"two blanks", "two blanks", true}, {"two  blanks", "two\\u{0020}\\u{0020}blanks", true}},
        {{"fexe.txt", "fexe.txt", true}, {"f\u202Etxt.exe", "f\\u{202E}txt.exe", true}},
        {{"rlotxt.exe", "rlotxt.exe", true}, {"rlo\u202Etxt.exe", "rlo\\u{202E}txt.exe", true}},
        {{"\u05E9\u05DC\u05D5\u05DDtxt.exe", "\u05E9\u05DC\u05D5\u05DDtxt.exe", true},
         {"\u05E9\u05DC\u05D5\u05DD\u202Etxt.exe", "\u05E9\u05DC\u05D5\u05DD\\u{202E}txt.exe", true}},
        {{"iso", "iso", true}, {"i\u2066so\u2069", "i\\u{2066}so\\u{2069}", true}},
        {{"shy", "shy", true}, {"s\u00ADhy", "s\\u{00AD}hy", true}},
        {{"bom", "bom", true}, {"\uFEFFbom", "\\u{FEFF}bom", true}},
        {{"tag", "tag", true}, {"tag\U000E0041", "tag\\u{E0041}", true}},
        {{"vs", "vs", true}, {"vs\U000E0100", "vs\\u{E0100}", true}},
        {{"a\uFFFDz", "a\uFFFDz", true}, {"a\xffz", "a\\xffz", false}},
        {{"c1\u0085", "c1\\u{0085}", true}, {"c1\x85", "c1\\x85", false}},
        {{"esc", "esc", true}, {"esc\x1b", "esc\\x1b", false}},
        {{"lf", "lf", true}, {"l\nf", "l\\nf", false}},
        {{"del", "del", true}, {"del\x7f", "del\\x7f", true}},
        // A backslash in a name (POSIX) that would read as an escape.
        {{"a\\u{200B}b", "a\\\\u{200B}b", false}, {"a\u200Bb", "a\\u{200B}b", true}},
        {{"x\\xffy", "x\\\\xffy", false}, {"x\xffy", "x\\xffy", false}},
        {{"tab\\tx", "tab\\\\tx", false}, {"tab\tx", "tab\\tx", false}},
        {{"two\\\\n", "two\\\\\\\\n", false}, {"two\\\n", "two\\\\\\n", false}},
        {{forged_row_name("\u2215"),
          "notes.txt" + repeated("\\u{0020}", 60) +
              "\\u{2215}home\\u{2215}alice\\u{2215}Documents\\u{2215}thesis.pdf",
          true},
         {"notes.txt\u2215home\u2215alice\u2215Documents\u2215thesis.pdf",
          "notes.txt\\u{2215}home\\u{2215}alice\\u{2215}Documents\\u{2215}thesis.pdf", true}},
    };
    static const std::vector<LookAlikePair> with_separators = [] {
        std::vector<LookAlikePair> all = pairs;
        // Each look-alike beside the next: all of them differ, from each other and from the path.
        const std::size_t n = std::size(SEPARATOR_LOOK_ALIKES);
        for (std::size_t k = 0; k < n; ++k)
            all.push_back({posing_as_path(SEPARATOR_LOOK_ALIKES[k]), posing_as_path(SEPARATOR_LOOK_ALIKES[(k + 1) % n])});
        return all;
    }();
    return with_separators;
}

// Whether `utf8` holds a character that draws nothing, steers direction or is
// a blank other than U+0020: written out here, apart from the program's table.
inline bool holds_invisible(const std::string& utf8) {
    const auto is_invisible = [](char32_t c) {
        return c == 0xAD || c == 0xA0 || c == 0x34F || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x180E ||
               (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) ||
               (c >= 0x2066 && c <= 0x206F) || c == 0x3000 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
               (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (int k = 1; k < n && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        if (is_invisible(c)) return true;
        i += n;
    }
    return false;
}

}  // namespace quelm::test
