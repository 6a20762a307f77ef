#pragma once
// Right-to-left text (Hebrew, Arabic) in the order the eye reads it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// Whether `c` belongs to a right-to-left script.
bool is_right_to_left(char32_t c);

// `logical` in visual order, as the system's bidirectional algorithm lays
// out a left-to-right line (paths are): right-to-left runs reversed, with
// their brackets mirrored and, where the platform can, Arabic letters in
// their joined forms. Platform backend: FriBidi, or Uniscribe on Windows.
// Text without right-to-left characters comes back unchanged.
std::u32string visual_order(std::u32string_view logical);

// One name of a path in visual order, as a paragraph of its own: its
// direction from its first strong character (left to right without one), so
// a Hebrew name reads as it does in a file manager. `logical_of` receives,
// for each character of the result, the index in `logical` it came from.
std::u32string visual_order_of_name(std::u32string_view logical, std::vector<std::uint32_t>& logical_of);

// As visual_order (a left-to-right line), with `logical_of` as above.
std::u32string visual_order(std::u32string_view logical, std::vector<std::uint32_t>& logical_of);

}  // namespace quelm
