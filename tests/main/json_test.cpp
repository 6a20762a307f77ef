// The JSON Lines writer: strings a parser reads back exactly.
#include "main/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace quelm {
namespace {

// Reads each literal back with an independent parser, so the escapes may take any valid form as
// long as the value survives.
TEST(JsonString, EveryCharacterReadsBack) {
    const std::string rows[] = {
        "",
        "plain",
        "quote\" and backslash\\",
        "line\nbreak\r\ttab",
        std::string("nul\0byte", 8),
        "\x01\x1b[31m\x1f\x7f",
        "zero\u200bwidth \u202eright-to-left \u00e9 \U0001F600",
        "\u2028\u2029",
    };
    for (const std::string& text : rows) {
        // No object is needed around it, since a bare string is already a complete JSON text.
        const std::string literal = json_string(text);
        // One line each: nothing in a string breaks the line of its object.
        EXPECT_EQ(literal.find('\n'), std::string::npos) << literal;
        // Comparing whole std::string values also checks what follows an embedded NUL.
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << literal;
    }
}

TEST(JsonObject, PathBytesOnlyWhereTheTextCannotCarryThePath) {
    os::PathString bad = os::from_utf8("/d/x");
    // Invalid alone in either encoding: 0xFF never occurs in UTF-8, and 0xD800 is a high surrogate
    // without its partner.
    bad += static_cast<os::PathChar>(sizeof(os::PathChar) == 1 ? 0xFF : 0xD800);
    const auto plain = nlohmann::json::parse(JsonObject("t").path("path", os::from_utf8("/d/\u00e9")).str());
    EXPECT_EQ(plain.at("path"), "/d/\u00e9");
    EXPECT_FALSE(plain.contains("path_bytes"));

    const auto invalid = nlohmann::json::parse(JsonObject("t").path("path", bad).str());
    EXPECT_EQ(invalid.at("path"), "/d/x\ufffd");
    // Hex of the raw units, low byte first where they have two bytes: 'x' is 78 or 7800, and the
    // bad unit is ff or 00d8.
    EXPECT_EQ(invalid.at("path_bytes"), sizeof(os::PathChar) == 1 ? "2f642f78ff" : "2f0064002f00780000d8");
}

TEST(JsonObject, NumbersAndFields) {
    const auto object = nlohmann::json::parse(JsonObject("entry")
                                                  .number("size", 18446744073709551615u)
                                                  .big_number("index", 18446744073709551615u)
                                                  .boolean("yes", true)
                                                  .null("none")
                                                  .str());
    EXPECT_EQ(object.at("type"), "entry");
    EXPECT_EQ(object.at("size").get<std::uint64_t>(), 18446744073709551615u);
    // A decimal string, unlike "size": readers that keep numbers as doubles lose digits beyond
    // 2^53.
    EXPECT_EQ(object.at("index"), "18446744073709551615");
    EXPECT_EQ(object.at("yes"), true);
    EXPECT_TRUE(object.at("none").is_null());
}

}  // namespace
}  // namespace quelm
