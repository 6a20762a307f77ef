// Full Unicode lower case with expansions and the final-sigma rule.
#include "os/unicode_lower.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quelm::os {
namespace {

std::string hex(std::u32string_view s) {
    std::string out;
    char buf[16];
    for (char32_t c : s) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", unsigned(c));
        out += buf;
    }
    return out;
}

TEST(UnicodeLowerTest, MapsFullLowerCase) {
    const struct {
        std::u32string in, out;
    } cases[] = {
        {U"", U""},
        {U"ABC xyz 019 \\/:", U"abc xyz 019 \\/:"},
        {U"\u00C0\u00DE\u00DF", U"\u00E0\u00FE\u00DF"},              // Latin-1; sharp s stays
        {U"\u0130", U"i\u0307"},                                     // expands
        {U"\u0049\u0131", U"i\u0131"},                               // no Turkish rules
        {U"\u0100\u0101\u0102\u017D", U"\u0101\u0101\u0103\u017E"},  // alternating blocks
        {U"\u0178", U"\u00FF"},
        {U"\u01C4\u01C5\u01C6", U"\u01C6\u01C6\u01C6"},      // DZ with caron, title case too
        {U"\u1E9E", U"\u00DF"},                              // capital sharp s
        {U"\u2126\u212A\u212B", U"\u03C9k\u00E5"},           // ohm, kelvin, angstrom signs
        {U"\u0410\u042F\u0401", U"\u0430\u044F\u0451"},      // Cyrillic
        {U"\u10A0\u24B6\uFF21", U"\u2D00\u24D0\uFF41"},      // Georgian, circled, full-width
        {U"\U00010400\U0001E900", U"\U00010428\U0001E922"},  // Deseret, Adlam
        {U"\u4E2D\u00E4\uFFFD", U"\u4E2D\u00E4\uFFFD"},      // no case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        EXPECT_EQ(hex(to_lower_full(c.in)), hex(c.out));
    }
}

TEST(UnicodeLowerTest, CapitalSigmaIsFinalOnlyAtTheEndOfAWord) {
    const struct {
        std::u32string in, out;
    } cases[] = {
        {U"\u03A3", U"\u03C3"},                            // alone: no cased letter before
        {U"\u039F\u03A3", U"\u03BF\u03C2"},                // end of a word
        {U"\u039F\u03A3 \u039F", U"\u03BF\u03C2 \u03BF"},  // end of a word, more follows
        {U"\u03A3\u039F", U"\u03C3\u03BF"},                // start of a word
        {U"\u039F\u03A3\u039F", U"\u03BF\u03C3\u03BF"},    // inside a word
        {U"\u039F\u03A3\u03A3", U"\u03BF\u03C3\u03C2"},    // only the last of two
        {U"\u039F'\u03A3", U"\u03BF'\u03C2"},              // apostrophe is case-ignorable
        {U"\u039F\u03A3'", U"\u03BF\u03C2'"},
        {U"\u039F\u03A3'\u039F", U"\u03BF\u03C3'\u03BF"},  // ignorable, then a cased letter
        {U"\u039F\u0301\u03A3", U"\u03BF\u0301\u03C2"},    // a combining mark before
        {U"\u039F\u03A3\u0301", U"\u03BF\u03C2\u0301"},    // and after
        {U"1\u03A3", U"1\u03C3"},                          // a digit is not cased
        {U"a\u03A3.", U"a\u03C2."},                        // full stop is case-ignorable, not cased
        {U"\u039F\u03A31",
         U"\u03BF\u03C2"
         U"1"},
        {U"\\\u039F\u03A3\\x", U"\\\u03BF\u03C2\\x"},  // path separators end a word
        // U+0345 is cased and case-ignorable at once. As the definition reads,
        // it may serve as the cased letter on either side. (Libraries that first
        // skip every case-ignorable character, as Python's str.lower does, decide
        // these two the other way; everything else agrees with them.)
        {U" \u0345.\u03A3", U" \u0345.\u03C2"},
        {U"\u039F\u03A3\u0345", U"\u03BF\u03C3\u0345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        EXPECT_EQ(hex(to_lower_full(c.in)), hex(c.out));
    }
}

// The whole table at once: Unicode 15.0 lower-cases exactly 1433 code points
// (checked once against an independent implementation, Python's str.lower),
// and a lower-case letter never maps further.
TEST(UnicodeLowerTest, CoversTheWholeDatabase) {
    std::size_t changed = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::u32string one(1, c);
        const std::u32string lower = to_lower_full(one);
        if (lower == one) continue;
        ++changed;
        ASSERT_EQ(to_lower_full(lower), lower) << hex(one);
    }
    EXPECT_EQ(changed, 1433u);
}

TEST(UnicodeLowerTest, PropertiesFromTheDatabase) {
    EXPECT_TRUE(is_cased(U'A'));
    EXPECT_TRUE(is_cased(U'z'));
    EXPECT_TRUE(is_cased(0x00AA));  // feminine ordinal: Other_Lowercase
    EXPECT_TRUE(is_cased(0x0345));  // combining ypogegrammeni: cased and case-ignorable
    EXPECT_TRUE(is_case_ignorable(0x0345));
    EXPECT_FALSE(is_cased(U'1'));
    EXPECT_FALSE(is_cased(0x4E2D));
    EXPECT_TRUE(is_case_ignorable(U'\''));
    EXPECT_TRUE(is_case_ignorable(U'.'));
    EXPECT_TRUE(is_case_ignorable(U':'));
    EXPECT_TRUE(is_case_ignorable(0x0301));
    EXPECT_FALSE(is_case_ignorable(U' '));
    EXPECT_FALSE(is_case_ignorable(U'\\'));
    EXPECT_FALSE(is_case_ignorable(U'a'));
    EXPECT_EQ(simple_lower(0x10FFFF), char32_t(0x10FFFF));
    EXPECT_EQ(simple_lower(0x1E921), char32_t(0x1E943));  // last Adlam capital
    EXPECT_EQ(simple_lower(0x1E922), char32_t(0x1E922));
}

}  // namespace
}  // namespace quelm::os
