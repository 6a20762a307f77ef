// Linux: the visual order from FriBidi.
#include <fribidi.h>

#include <vector>

#include "gui/bidi.h"

namespace quelm {

std::u32string visual_order(std::u32string_view logical) {
    std::u32string text(logical);
    if (text.empty()) return text;
    std::vector<FriBidiChar> in(text.begin(), text.end());
    std::vector<FriBidiChar> out(in.size() + 1);
    FriBidiParType base = FRIBIDI_PAR_LTR;
    // Reorders, mirrors and gives Arabic letters their joined presentation forms.
    if (!fribidi_log2vis(in.data(), static_cast<FriBidiStrIndex>(in.size()), &base, out.data(), nullptr, nullptr,
                         nullptr))
        return text;
    return std::u32string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(in.size()));
}

}  // namespace quelm
