// Windows: a paragraph's visual order from Uniscribe (ScriptItemize, ScriptLayout).
#include <windows.h>
#include <usp10.h>

#include <vector>

#include "gui/bidi_paragraph.h"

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

}  // namespace

// Uniscribe splits the paragraph into runs of one level and orders them;
// the characters of a right-to-left run are reversed here.
bool reorder_paragraph(std::u32string_view logical, ParagraphDirection direction, std::u32string& visual,
                       std::vector<std::uint32_t>& logical_of) {
    // UTF-16 for Uniscribe, and where each unit's code point is.
    std::wstring wide;
    std::vector<int> point_of;
    for (std::size_t i = 0; i < logical.size(); ++i) {
        char32_t c = logical[i];
        if (c >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            point_of.push_back(static_cast<int>(i));
        } else {
            wide += static_cast<wchar_t>(c);
        }
        point_of.push_back(static_cast<int>(i));
    }
    point_of.push_back(static_cast<int>(logical.size()));
    SCRIPT_CONTROL control{};
    SCRIPT_STATE state{};  // a left-to-right paragraph unless detected otherwise
    if (direction == ParagraphDirection::FromText && starts_right_to_left(wide)) state.uBidiLevel = 1;
    std::vector<SCRIPT_ITEM> items(wide.size() + 1);
    int count = 0;
    if (FAILED(ScriptItemize(wide.c_str(), static_cast<int>(wide.size()), static_cast<int>(items.size()) - 1, &control,
                             &state, items.data(), &count)) ||
        count <= 0)
        return false;
    std::vector<BYTE> levels(count);
    for (int i = 0; i < count; ++i) levels[i] = static_cast<BYTE>(items[i].a.s.uBidiLevel);
    std::vector<int> visual_to_logical(count);
    if (FAILED(ScriptLayout(count, levels.data(), visual_to_logical.data(), nullptr))) return false;
    visual.clear();
    visual.reserve(logical.size());
    logical_of.clear();
    auto take = [&](int i) {
        visual += logical[i];
        logical_of.push_back(static_cast<std::uint32_t>(i));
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
    return true;
}

}  // namespace quelm
