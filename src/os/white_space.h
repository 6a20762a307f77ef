#pragma once
// The Unicode white space that the program trims from text it reads.

namespace quelm::os {

// True for the characters with the Unicode White_Space property: TAB to CR,
// SPACE, NEL, NO-BREAK SPACE, OGHAM SPACE MARK, EN QUAD to HAIR SPACE, LINE and
// PARAGRAPH SEPARATOR, NARROW NO-BREAK SPACE, MEDIUM MATHEMATICAL SPACE and
// IDEOGRAPHIC SPACE.
bool is_white_space(char32_t c);

}  // namespace quelm::os
