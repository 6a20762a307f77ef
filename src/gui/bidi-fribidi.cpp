// Linux: the visual order from FriBidi.
#include <fribidi.h>

#include <vector>

#include "gui/bidi.h"

namespace quelm {
namespace {

// Reorders, mirrors and gives Arabic letters their joined presentation forms.
// A ligature leaves U+FEFF where its second letter was; that is dropped.
std::u32string reorder(std::u32string_view logical, FriBidiParType base, std::vector<std::uint32_t>* logical_of) {
    std::u32string text(logical);
    if (logical_of) {
        logical_of->resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) (*logical_of)[i] = static_cast<std::uint32_t>(i);
    }
    if (text.empty()) return text;
    std::vector<FriBidiChar> in(text.begin(), text.end());
    std::vector<FriBidiChar> out(in.size() + 1);
    std::vector<FriBidiStrIndex> v_to_l(in.size());
    if (!fribidi_log2vis(in.data(), static_cast<FriBidiStrIndex>(in.size()), &base, out.data(), nullptr, v_to_l.data(),
                         nullptr))
        return text;
    std::u32string visual;
    visual.reserve(in.size());
    if (logical_of) logical_of->clear();
    for (std::size_t v = 0; v < in.size(); ++v) {
        const auto l = static_cast<std::uint32_t>(v_to_l[v]);
        if (out[v] == 0xFEFF && in[l] != 0xFEFF) continue;
        visual += static_cast<char32_t>(out[v]);
        if (logical_of) logical_of->push_back(l);
    }
    return visual;
}

}  // namespace

std::u32string visual_order(std::u32string_view logical) { return reorder(logical, FRIBIDI_PAR_LTR, nullptr); }

std::u32string visual_order(std::u32string_view logical, std::vector<std::uint32_t>& logical_of) {
    return reorder(logical, FRIBIDI_PAR_LTR, &logical_of);
}

std::u32string visual_order_of_name(std::u32string_view logical, std::vector<std::uint32_t>& logical_of) {
    return reorder(logical, FRIBIDI_PAR_ON, &logical_of);
}

}  // namespace quelm
