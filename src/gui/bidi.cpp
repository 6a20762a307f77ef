// The visual order of lines and names, the same on every platform; the
// backends only reorder one paragraph (bidi_paragraph.h).
#include "gui/bidi.h"

#include "gui/bidi_paragraph.h"

namespace quelm {
namespace {

std::u32string reorder(std::u32string_view logical, ParagraphDirection direction,
                       std::vector<std::uint32_t>& logical_of) {
    std::u32string visual;
    if (!logical.empty() && reorder_paragraph(logical, direction, visual, logical_of)) return visual;
    logical_of.resize(logical.size());
    for (std::size_t i = 0; i < logical.size(); ++i) logical_of[i] = static_cast<std::uint32_t>(i);
    return std::u32string(logical);
}

}  // namespace

std::u32string visual_order(std::u32string_view logical) {
    std::vector<std::uint32_t> logical_of;
    return reorder(logical, ParagraphDirection::LeftToRight, logical_of);
}

std::u32string visual_order(std::u32string_view logical, std::vector<std::uint32_t>& logical_of) {
    return reorder(logical, ParagraphDirection::LeftToRight, logical_of);
}

std::u32string visual_order_of_name(std::u32string_view logical, std::vector<std::uint32_t>& logical_of) {
    return reorder(logical, ParagraphDirection::FromText, logical_of);
}

}  // namespace quelm
