#pragma once
// What each platform does to lay out one paragraph (used by bidi.cpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

enum class ParagraphDirection {
    LeftToRight,
    FromText,  // from the first strong character, left to right without one
};

// `logical` (not empty) in visual order by the platform's bidirectional
// algorithm: right-to-left runs reversed, brackets mirrored, where it can
// Arabic letters joined. `logical_of` receives, for each character of
// `visual`, the index in `logical` it came from. False when the platform
// fails: the text is then shown as it is.
bool reorder_paragraph(std::u32string_view logical, ParagraphDirection direction, std::u32string& visual,
                       std::vector<std::uint32_t>& logical_of);

}  // namespace quelm
