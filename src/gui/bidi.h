#pragma once
// Right-to-left text (Hebrew, Arabic) in the order the eye reads it.

#include <string>
#include <string_view>

namespace quelm {

// Whether `c` belongs to a right-to-left script.
bool is_right_to_left(char32_t c);

// `logical` in visual order, as the system's bidirectional algorithm lays
// out a left-to-right line (paths are): right-to-left runs reversed, with
// their brackets mirrored and, where the platform can, Arabic letters in
// their joined forms. Platform backend: FriBidi, or Uniscribe on Windows.
// Text without right-to-left characters comes back unchanged.
std::u32string visual_order(std::u32string_view logical);

}  // namespace quelm
