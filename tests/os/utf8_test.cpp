// The UTF-8 codec: strict decoding, one replacement per maximal ill-formed part.
#include "os/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quelm::os::utf8 {
namespace {

// Checks a UTF-8 codec one sequence at a time, then over whole strings. decode reads the front of
// a byte string and reports a code point, the bytes it used and whether they were well formed;
// append writes one code point, and the round trip joins the two. sanitize and is_valid divide
// broken input in the same way, so the lengths in the first table explain the number of
// replacements in the last.
TEST(Utf8, DecodeTable) {
    struct Row {
        const char* name;
        std::string bytes;
        char32_t code_point;
        // For an ill-formed part, the number of bytes that one replacement stands for. It covers
        // the lead and the continuation bytes that could still have begun a well-formed sequence:
        // E2 82 before x gives 2, but E0 80 AF gives 1, because 80 may not follow E0.
        std::size_t length;
        bool valid;
    };
    // The nul row passes its size, since a string built from the bare literal would be empty.
    const Row rows[] = {
        {"ascii", "a", U'a', 1, true},
        {"nul", std::string("\0", 1), 0, 1, true},
        {"last one-byte", "\x7F", 0x7F, 1, true},
        {"first two-byte", "\xC2\x80", 0x80, 2, true},
        {"two-byte", "\xC3\xA4", 0xE4, 2, true},
        {"last two-byte", "\xDF\xBF", 0x7FF, 2, true},
        {"first three-byte", "\xE0\xA0\x80", 0x800, 3, true},
        {"three-byte", "\xE2\x82\xAC", 0x20AC, 3, true},
        {"below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
        {"above the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
        {"replacement character itself", "\xEF\xBF\xBD", 0xFFFD, 3, true},
        {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
        {"four-byte", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"only the first sequence is read", "\xC3\xA4\xC3\xB6", 0xE4, 2, true},
        {"overlong two-byte lead C0", "\xC0\xAF", REPLACEMENT, 1, false},
        {"overlong two-byte lead C1", "\xC1\xBF", REPLACEMENT, 1, false},
        {"overlong three-byte", "\xE0\x80\xAF", REPLACEMENT, 1, false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", REPLACEMENT, 1, false},
        {"first surrogate", "\xED\xA0\x80", REPLACEMENT, 1, false},
        {"last surrogate", "\xED\xBF\xBF", REPLACEMENT, 1, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", REPLACEMENT, 1, false},
        {"lead F5", "\xF5\x80\x80\x80", REPLACEMENT, 1, false},
        {"byte FF", "\xFF", REPLACEMENT, 1, false},
        {"stray continuation", "\x80", REPLACEMENT, 1, false},
        {"stray continuation before text", "\xBFx", REPLACEMENT, 1, false},
        {"truncated two-byte", "\xC3", REPLACEMENT, 1, false},
        {"truncated three-byte after one", "\xE2\x82", REPLACEMENT, 2, false},
        {"truncated four-byte after two", "\xF0\x9F\x98", REPLACEMENT, 3, false},
        {"broken by ascii", "\xE2\x82x", REPLACEMENT, 2, false},
        {"broken by a new lead", "\xF0\x9F\xE2\x82\xAC", REPLACEMENT, 2, false},
    };
    for (const Row& row : rows) {
        const Decoded d = decode(row.bytes);
        EXPECT_EQ(std::uint32_t(d.code_point), std::uint32_t(row.code_point)) << row.name;
        EXPECT_EQ(d.length, row.length) << row.name;
        EXPECT_EQ(d.valid, row.valid) << row.name;
    }
}

TEST(Utf8, AppendTable) {
    struct Row {
        const char* name;
        char32_t code_point;
        std::string bytes;
    };
    // The rows sit on both sides of each change of length: 7F takes one byte and 80 two, 7FF two
    // and 800 three, FFFF three and 10000 four. What is no character is written as U+FFFD, EF BF
    // BD.
    const Row rows[] = {
        {"nul", 0, std::string("\0", 1)},
        {"last one-byte", 0x7F, "\x7F"},
        {"first two-byte", 0x80, "\xC2\x80"},
        {"last two-byte", 0x7FF, "\xDF\xBF"},
        {"first three-byte", 0x800, "\xE0\xA0\x80"},
        {"last three-byte", 0xFFFF, "\xEF\xBF\xBF"},
        {"first four-byte", 0x10000, "\xF0\x90\x80\x80"},
        {"last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {"a surrogate is no character", 0xD800, "\xEF\xBF\xBD"},
        {"above U+10FFFF is no character", 0x110000, "\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        // The text already there must survive: append adds to the string and does not replace it.
        std::string out = "<";
        append(out, row.code_point);
        EXPECT_EQ(out, "<" + row.bytes) << row.name;
    }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // append turns a surrogate into U+FFFD, so D800 would come back as FFFD and fail the
        // comparison below.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string bytes;
        append(bytes, c);
        const Decoded d = decode(bytes);
        ASSERT_TRUE(d.valid) << std::hex << std::uint32_t(c);
        ASSERT_EQ(std::uint32_t(d.code_point), std::uint32_t(c));
        ASSERT_EQ(d.length, bytes.size()) << std::hex << std::uint32_t(c);
    }
}

TEST(Utf8, SanitizeAndIsValidTable) {
    const std::string r = "\xEF\xBF\xBD";
    struct Row {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // F0 9F 98 at the end is one part of three bytes and gives one replacement; ED A0 80 is three
    // parts of one byte and gives three.
    const Row rows[] = {
        {"empty", "", ""},
        {"plain", "plain", "plain"},
        {"all lengths", "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"overlong: each byte alone", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated at the end: one replacement", "x\xF0\x9F\x98", "x" + r},
        {"truncated before text", "\xE2\x80x", r + "x"},
        {"truncated before a sequence", "\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
        {"stray continuations", "\x80\x80", r + r},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sanitize(row.bytes), row.text) << row.name;
        // sanitize leaves well-formed text as it is, so a row is valid exactly when its two
        // strings are equal.
        EXPECT_EQ(is_valid(row.bytes), row.bytes == row.text) << row.name;
        EXPECT_TRUE(is_valid(sanitize(row.bytes))) << row.name;
    }
}

}  // namespace
}  // namespace quelm::os::utf8
