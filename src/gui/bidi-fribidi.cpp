// Linux: a paragraph's visual order from FriBidi.
#include <fribidi.h>

#include <vector>

#include "gui/bidi_paragraph.h"

namespace quelm {

// FriBidi reorders, mirrors and gives Arabic letters their joined
// presentation forms. A ligature leaves U+FEFF where its second letter was;
// that is dropped.
bool reorder_paragraph(std::u32string_view logical, ParagraphDirection direction, std::u32string& visual,
                       std::vector<std::uint32_t>& logical_of) {
    FriBidiParType base = direction == ParagraphDirection::FromText ? FRIBIDI_PAR_ON : FRIBIDI_PAR_LTR;
    std::vector<FriBidiChar> in(logical.begin(), logical.end());
    std::vector<FriBidiChar> out(in.size() + 1);
    std::vector<FriBidiStrIndex> v_to_l(in.size());
    if (!fribidi_log2vis(in.data(), static_cast<FriBidiStrIndex>(in.size()), &base, out.data(), nullptr, v_to_l.data(),
                         nullptr))
        return false;
    visual.clear();
    visual.reserve(in.size());
    logical_of.clear();
    for (std::size_t v = 0; v < in.size(); ++v) {
        const auto l = static_cast<std::uint32_t>(v_to_l[v]);
        if (out[v] == 0xFEFF && in[l] != 0xFEFF) continue;
        visual += static_cast<char32_t>(out[v]);
        logical_of.push_back(l);
    }
    return true;
}

}  // namespace quelm
