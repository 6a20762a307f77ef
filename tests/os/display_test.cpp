// Paths as shown: control characters escaped, everything else as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "os/display.h"
#include "os/path.h"
#include "os/utf8.h"
#include "support/look_alike_names.h"

namespace quelm {
namespace {

TEST(Display, ControlCharactersAreEscapedVisibly) {
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\u00e9 \u2013 \u201cq\u201d \u2717 \U0001F600", "caf\u00e9 \u2013 \u201cq\u201d \u2717 \U0001F600"},
        {"back\\slash", "back\\slash"},
        {"ends\\", "ends\\"},
        {"line\nfeed", "line\\nfeed"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {"tab\there", "tab\\there"},
        {"\x1b[1A\x1b[2Kgone", "\\x1b[1A\\x1b[2Kgone"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"bell\a unit\x1f", "bell\\x07 unit\\x1f"},
        {"del\x7f", "del\\x7f"},
        // A C1 control is a character, not a byte: \x85 is kept for the byte 85 that is no UTF-8.
        {"c1 \u0085 next line, \u009b csi", "c1 \\u{0085} next line, \\u{009B} csi"},
        {"\u0080\u009f\u00a1", "\\u{0080}\\u{009F}\u00a1"},  // the C1 range ends before U+00A0
        {"\u2028 line separator", "\\u{2028} line separator"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(os::escape_controls(row.text), row.shown) << row.shown;
        EXPECT_EQ(os::to_display(os::from_utf8(row.text)), row.shown) << row.shown;
        EXPECT_EQ(os::to_display(os::from_utf8(row.text)).find('\n'), std::string::npos) << row.shown;
    }
}

// What is not Unicode is shown as it is on disk, never as a U+FFFD that a
// real U+FFFD in another name would look like.
TEST(Display, WhatIsNotUnicodeShowsAsItIs) {
    // An unpaired surrogate on Windows, a byte that is no UTF-8 on POSIX.
    const bool windows = os::SEPARATOR == '\\';
    os::PathString path = os::from_utf8("a\tb");
    path += static_cast<os::PathChar>(windows ? 0xD800 : 0xFF);
    EXPECT_EQ(os::to_display(path), windows ? "a\\tb\\u{D800}" : "a\\tb\\xff");
    EXPECT_EQ(os::to_display(os::from_utf8("a\uFFFDb")), "a\uFFFDb") << "a real U+FFFD stays";
    struct Row {
        std::string bytes, shown;
    };
    const Row rows[] = {
        {"a\xffz", "a\\xffz"},
        {"\xe2\x82x", "\\xe2\\x82x"},                  // a sequence cut short: each of its bytes
        {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong slash is no separator
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate in UTF-8
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        {"ok\xc3\xa9", "ok\u00e9"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(os::escape_controls(row.bytes), row.shown) << row.shown;
        // A POSIX path is those bytes.
        if (!windows) {
            EXPECT_EQ(os::to_display(os::PathString(row.bytes.begin(), row.bytes.end())), row.shown);
        }
    }
}

// Blanks count per name: one at a name's start or end, or beside another,
// is shown as its code point; one alone inside a name stays a blank.
TEST(Display, BlanksAtTheEdgesOfANameOrDoubled) {
    const std::string s(1, static_cast<char>(os::SEPARATOR));
    struct Row {
        std::string path, shown;
    };
    const Row rows[] = {
        {s + "data" + s + "my file.txt", s + "data" + s + "my file.txt"},
        {s + "data" + s + " lead" + s + "x", s + "data" + s + "\\u{0020}lead" + s + "x"},
        {s + "data" + s + "trail " + s + "x", s + "data" + s + "trail\\u{0020}" + s + "x"},
        {s + "a  b", s + "a\\u{0020}\\u{0020}b"},
        {s + "a   b c", s + "a\\u{0020}\\u{0020}\\u{0020}b c"},
        {s + " " + s, s + "\\u{0020}" + s},
        {s + "x" + s + "a b c", s + "x" + s + "a b c"},
    };
    for (const Row& row : rows) EXPECT_EQ(os::to_display(os::from_utf8(row.path)), row.shown) << row.shown;
}

// Every pair of names that renderers show alike is shown apart, as the
// console's table has it, and nothing invisible reaches the screen.
TEST(Display, LookAlikeNamesAreShownApart) {
    const bool windows = os::SEPARATOR == '\\';
    for (const test::LookAlikePair& pair : test::look_alike_pairs()) {
        SCOPED_TRACE(pair.b.console);
        // Windows paths are UTF-16: bytes that are no UTF-8 cannot be in them.
        if (windows && !(os::utf8::is_valid(pair.a.raw) && os::utf8::is_valid(pair.b.raw))) continue;
        // There a backslash separates names.
        if (windows && (pair.a.raw + pair.b.raw).find('\\') != std::string::npos) continue;
        const std::string a = os::to_display(os::from_utf8(pair.a.raw));
        const std::string b = os::to_display(os::from_utf8(pair.b.raw));
        EXPECT_EQ(a, pair.a.console);
        EXPECT_EQ(b, pair.b.console);
        EXPECT_NE(a, b);
        EXPECT_FALSE(test::holds_invisible(a)) << a;
        EXPECT_FALSE(test::holds_invisible(b)) << b;
    }
}

// A name joined by a separator look-alike never reads as the path it poses
// as: the character is shown as its code point, the real separator as itself.
TEST(Display, SeparatorLookAlikesAreShownAsCodePoints) {
    const std::string s(1, os::SEPARATOR);
    for (const char32_t c : test::SEPARATOR_LOOK_ALIKES) {
        const test::ShownName name = test::posing_as_path(c);
        SCOPED_TRACE(name.console);
        const std::string shown = os::to_display(os::from_utf8(s + "home" + s + name.raw));
        EXPECT_EQ(shown, s + "home" + s + name.console);
        EXPECT_EQ(shown.find(test::utf8_of(c)), std::string::npos);
        EXPECT_NE(shown, os::to_display(os::from_utf8(s + "home" + s + "names" + s + "thesis.pdf")));
    }
}

// The table of characters shown as code points is the Unicode data's: every
// format character and every blank but U+0020 is in it, and no letter,
// digit, punctuation mark or symbol but the separator look-alikes.
TEST(Display, ShownAsCodePointFollowsTheUnicodeData) {
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    if (!data) GTEST_SKIP() << "no /usr/share/unicode/UnicodeData.txt (Debian package unicode-data)";
    std::string line;
    int format = 0, other = 0;
    while (std::getline(data, line)) {
        std::istringstream fields(line);
        std::string code, name, category;
        std::getline(fields, code, ';');
        std::getline(fields, name, ';');
        std::getline(fields, category, ';');
        const auto c = static_cast<char32_t>(std::stoul(code, nullptr, 16));
        if (c == 0x20) {
            EXPECT_FALSE(os::shown_as_code_point(c));
        } else if (category == "Cf" || category == "Zs" || category == "Zl" || category == "Zp") {
            EXPECT_TRUE(os::shown_as_code_point(c)) << code << " " << name;
            ++format;
        } else if (category[0] == 'L' && category != "Lo") {
            EXPECT_FALSE(os::shown_as_code_point(c)) << code << " " << name;
            ++other;
        } else if (std::find(std::begin(test::SEPARATOR_LOOK_ALIKES), std::end(test::SEPARATOR_LOOK_ALIKES), c) !=
                   std::end(test::SEPARATOR_LOOK_ALIKES)) {
            EXPECT_TRUE(os::shown_as_code_point(c)) << code << " " << name;
            EXPECT_TRUE(category[0] == 'P' || category[0] == 'S') << code << " " << name;
        } else if (category == "Nd" || category[0] == 'P' || category[0] == 'S') {
            EXPECT_FALSE(os::shown_as_code_point(c)) << code << " " << name;
            ++other;
        }
    }
    EXPECT_GT(format, 150);
    EXPECT_GT(other, 10000);
    for (char32_t c : {0x034F, 0xFE00, 0xFE0F, 0xE0100, 0xE01EF, 0x3164, 0x115F})
        EXPECT_TRUE(os::shown_as_code_point(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace quelm
