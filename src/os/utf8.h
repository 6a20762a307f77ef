#pragma once
// The one UTF-8 codec of the program: strict decoding (no overlong forms, no
// surrogates, nothing above U+10FFFF) and encoding of single code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm::os::utf8 {

// What stands in for text that is not valid Unicode.
inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
    char32_t code_point;  // REPLACEMENT when not valid
    std::size_t length;   // bytes taken: the sequence, or the maximal ill-formed subpart (at least 1)
    bool valid;
};

// The code point whose sequence starts `text` (not empty). An ill-formed start
// gives REPLACEMENT for the longest prefix that could have begun a sequence,
// so that one replacement stands for it and the byte that broke it is read again.
Decoded decode(std::string_view text);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is
// written as REPLACEMENT.
void append(std::string& out, char32_t c);

// Whether every byte of `text` belongs to a well-formed sequence.
bool is_valid(std::string_view text);

// `text` with every maximal ill-formed subpart replaced by U+FFFD.
std::string sanitize(std::string_view text);

}  // namespace quelm::os::utf8
