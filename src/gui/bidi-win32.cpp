// Windows: the visual order from Uniscribe (ScriptItemize, ScriptLayout).
#include <windows.h>
#include <usp10.h>

#include <vector>

#include "gui/bidi.h"

namespace quelm {
namespace {

// `wide`'s paragraph direction from its first strong character.
bool starts_right_to_left(const std::wstring& wide) {
    std::vector<WORD> types(wide.size());
    if (wide.empty() || !GetStringTypeW(CT_CTYPE2, wide.c_str(), static_cast<int>(wide.size()), types.data()))
        return false;
    for (WORD type : types) {
        if (type == C2_LEFTTORIGHT) return false;
        if (type == C2_RIGHTTOLEFT) return true;
    }
    return false;
}

// `logical` reordered in a paragraph of base level 0 (left to right) or 1;
// `detect`: the level from the text's first strong character.
std::u32string reorder(std::u32string_view logical, bool detect, std::vector<std::uint32_t>* logical_of) {
    std::u32string text(logical);
    if (logical_of) {
        logical_of->resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) (*logical_of)[i] = static_cast<std::uint32_t>(i);
    }
    if (text.empty()) return text;
    // UTF-16 for Uniscribe, and where each unit's code point is.
    std::wstring wide;
    std::vector<int> point_of;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            point_of.push_back(static_cast<int>(i));
        } else {
            wide += static_cast<wchar_t>(c);
        }
        point_of.push_back(static_cast<int>(i));
    }
    point_of.push_back(static_cast<int>(text.size()));
    SCRIPT_CONTROL control{};
    SCRIPT_STATE state{};  // a left-to-right paragraph unless detected otherwise
    if (detect && starts_right_to_left(wide)) state.uBidiLevel = 1;
    std::vector<SCRIPT_ITEM> items(wide.size() + 1);
    int count = 0;
    if (FAILED(ScriptItemize(wide.c_str(), static_cast<int>(wide.size()), static_cast<int>(items.size()) - 1, &control,
                             &state, items.data(), &count)) ||
        count <= 0)
        return text;
    std::vector<BYTE> levels(count);
    for (int i = 0; i < count; ++i) levels[i] = static_cast<BYTE>(items[i].a.s.uBidiLevel);
    std::vector<int> visual_to_logical(count);
    if (FAILED(ScriptLayout(count, levels.data(), visual_to_logical.data(), nullptr))) return text;
    std::u32string out;
    out.reserve(text.size());
    if (logical_of) logical_of->clear();
    auto take = [&](int i) {
        out += text[i];
        if (logical_of) logical_of->push_back(static_cast<std::uint32_t>(i));
    };
    for (int v = 0; v < count; ++v) {
        int item = visual_to_logical[v];
        int begin = point_of[items[item].iCharPos];
        int end = point_of[items[item + 1].iCharPos];
        if (levels[item] & 1) {
            for (int i = end; i-- > begin;) take(i);
        } else {
            for (int i = begin; i < end; ++i) take(i);
        }
    }
    return out;
}

}  // namespace

std::u32string visual_order(std::u32string_view logical) { return reorder(logical, false, nullptr); }

std::u32string visual_order(std::u32string_view logical, std::vector<std::uint32_t>& logical_of) {
    return reorder(logical, false, &logical_of);
}

std::u32string visual_order_of_name(std::u32string_view logical, std::vector<std::uint32_t>& logical_of) {
    return reorder(logical, true, &logical_of);
}

}  // namespace quelm
