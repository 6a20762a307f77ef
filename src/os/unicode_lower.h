#pragma once
// Full Unicode lower case (Unicode 15.0), the same on every platform: the
// unconditional mappings of UnicodeData.txt and SpecialCasing.txt, including
// those that expand (U+0130 → i + U+0307), and the final-sigma rule.
// Language-specific rules (Turkish, Lithuanian) are not applied.

#include <string>
#include <string_view>

namespace quelm::os {

// The lower case of `text`. A capital sigma becomes final sigma (U+03C2) where
// Unicode's Final_Sigma condition holds, else small sigma (U+03C3).
std::u32string to_lower_full(std::u32string_view text);

// Lower case of one code point without context; U+0130 yields only its first
// code point here (use to_lower_full for the expansion).
char32_t simple_lower(char32_t c);

// The derived properties that the final-sigma rule is defined with.
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

}  // namespace quelm::os
