// The white space the program trims: one table for every layer.
#include "os/white_space.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quelm::os {
namespace {

// Holds is_white_space to a list of members and a list of code points mostly right beside them, so
// that a range one too wide shows up: U+200A is white space, while U+200B, U+180E and U+FEFF are
// not, though they print nothing.
TEST(WhiteSpace, Set) {
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                               0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) EXPECT_TRUE(is_white_space(c)) << std::hex << std::uint32_t(c);
    const char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,   0x180E, 0x1FFF,
                               0x200B, 0x200C, 0x2027, 0x202A, 0x202E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0xFFFD, 'a'};
    for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << std::uint32_t(c);
}

}  // namespace
}  // namespace quelm::os
