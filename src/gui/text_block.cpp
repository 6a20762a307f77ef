/*
 * Turns UTF-8 lines into text that the font can draw, wraps them into rows and draws just the rows
 * inside a vertical clip range. shown_line makes the lines a TextBlock holds; wrap cuts them into
 * rows of byte offsets, layout keeps those rows for two widths, and draw picks out the visible
 * ones. wrap and draw both step by GetCharAdvance, so row breaks match what is drawn. add leaves
 * kept layouts as they are, so lines go in before the first height or draw.
 */
#include "gui/text_block.h"

#include <algorithm>
#include <cstdio>

#include "gui/bidi.h"

namespace quelm {
namespace {

// The code point at `p` and its length; invalid or truncated UTF-8 is one
// byte of U+FFFD.
std::pair<char32_t, int> decode(const unsigned char* p, const unsigned char* end) {
    unsigned char b = p[0];
    if (b < 0x80) return {b, 1};
    int n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // A bad sequence uses up one byte, so callers always move on and the next byte is tried as a
    // start of its own.
    if (n == 0 || end - p < n) return {0xFFFD, 1};
    // Keeps the payload bits of the first byte: E2 82 AC has n = 3, mask 0x0F, and gives 2, then
    // 0x82, then 0x20AC.
    char32_t c = b & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (p[i] & 0x3F);
    }
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms and surrogates: E0 80 AF would give 0x2F, below the 0x800 at which
    // three bytes start.
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
    return {c, n};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A row may end after these: paths break at their separators, sentences at blanks.
bool breaks_after(char32_t c) {
    return c == ' ' || c == '/' || c == '\\' || c == '-' || c == '_' || c == '.' || c == ',' || c == ';';
}

}  // namespace

bool is_right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

ShownLine shown_line(const ImFont& font, std::string_view utf8, ImU32 colour, GlyphWants* wants) {
    std::u32string points;
    points.reserve(utf8.size());
    bool right_to_left = false;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        auto [c, n] = decode(p, end);
        right_to_left |= is_right_to_left(c);
        points += c;
        p += n;
    }
    // Reordering comes before codes are written in, or the letters of a code such as U+05D0 would
    // be reordered with the text.
    if (right_to_left) points = visual_order(points);

    ShownLine line;
    line.colour = colour;
    line.text.reserve(utf8.size());
    for (char32_t c : points) {
        // Characters beyond the toolkit's range can never be in the atlas.
        bool drawable = c < 0x20 || (c <= IM_UNICODE_CODEPOINT_MAX && font.FindGlyphNoFallback(static_cast<ImWchar>(c)));
        // Control characters below 0x20 skip the glyph lookup, so a tab stays a tab instead of
        // becoming U+0009.
        if (drawable) {
            append_utf8(line.text, c);
        } else {
            if (wants && c <= IM_UNICODE_CODEPOINT_MAX) wants->add(c);
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            // The ranges are half-open, ascending and never overlap, which wrap and draw rely on;
            // two U+1F600 in a row give 0 to 7 and 7 to 14.
            auto begin = static_cast<std::uint32_t>(line.text.size());
            line.text += code;
            line.code_points.emplace_back(begin, static_cast<std::uint32_t>(line.text.size()));
        }
    }
    return line;
}

float TextBlock::advance(std::string_view text) const {
    float width = 0.0f;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        auto [c, n] = decode(p, end);
        // The cast could cut a large value down to another character's number, so U+FFFD takes its
        // place first.
        width += font_->GetCharAdvance(static_cast<ImWchar>(c <= IM_UNICODE_CODEPOINT_MAX ? c : 0xFFFD));
        p += n;
    }
    return width;
}

float TextBlock::widest() const {
    float widest = 0.0f;
    for (const ShownLine& line : lines_) widest = std::max(widest, advance(line.text));
    return widest;
}

// Adds the rows of one line below those already in out, so lines must come in order. Each row
// takes characters until the next would pass the width, then goes back to the last break.
void TextBlock::wrap(std::uint32_t index, float width, Layout& out) const {
    const ShownLine& line = lines_[index];
    const std::string& text = line.text;
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const auto size = static_cast<std::uint32_t>(text.size());
    float y = out.rows.empty() ? 0.0f : out.height + gap_;
    std::uint32_t pos = 0;
    // Runs at least once, so an empty line still gets a row and its height.
    do {
        float x = 0.0f;
        std::uint32_t i = pos;
        std::uint32_t last_break = 0;
        auto span = line.code_points.begin();
        while (span != line.code_points.end() && span->second <= pos) ++span;
        while (i < size) {
            bool in_code = span != line.code_points.end() && i >= span->first && i < span->second;
            // A code point is one word: the row may end before it, never inside.
            if (span != line.code_points.end() && i == span->first && i > pos) last_break = i;
            auto [c, n] = decode(base + i, base + size);
            float step = font_->GetCharAdvance(static_cast<ImWchar>(c <= IM_UNICODE_CODEPOINT_MAX ? c : 0xFFFD));
            // The i > pos test puts at least one character in a row, so the loop ends even at
            // width 0. A blank may hang over the edge: with advance 10 and width 50, "ab cd ef"
            // gives "ab cd " and "ef"; stopping at the blank would fall back to "ab ".
            if (x + step > width && i > pos && c != ' ') break;
            x += step;
            i += n;
            if (span != line.code_points.end() && i >= span->second) ++span;
            if (!in_code && breaks_after(c)) last_break = i;
        }
        // Without a break in the row a long word is cut at i; a last_break of 0 means none, as it
        // is never above pos.
        std::uint32_t end = i >= size ? size : last_break > pos ? last_break : i;
        out.rows.push_back(Row{index, pos, end, y});
        y += font_->FontSize;
        pos = end;
        // Blanks at a break are not carried to the next row.
        while (pos < size && text[pos] == ' ') ++pos;
    } while (pos < size);
    out.height = y;
}

const TextBlock::Layout& TextBlock::layout(float width) {
    for (int i = 0; i < 2; ++i)
        if (layouts_[i].width == width) return layouts_[last_ = i];
    // A miss refills the slot not used last, so two widths asked for in turn both stay.
    Layout& out = layouts_[last_ = 1 - last_];
    out.width = width;
    out.rows.clear();
    out.height = 0.0f;
    for (std::uint32_t i = 0; i < lines_.size(); ++i) wrap(i, width, out);
    return out;
}

// The binary search needs rows in ascending y. With origin 0, clip top 40 and line height 16 it
// looks for y above 24: a row at 32 is drawn, one at 24 just touches the clip and is not.
int TextBlock::draw(ImDrawList& draw_list, ImVec2 origin, float width, float clip_top, float clip_bottom, ImU32 dim) {
    const Layout& at = layout(width);
    const float line_height = font_->FontSize;
    // The first row whose bottom is below the clip's top.
    auto first = std::lower_bound(at.rows.begin(), at.rows.end(), clip_top - origin.y - line_height,
                                  [](const Row& row, float y) { return row.y <= y; });
    int drawn = 0;
    ImFont* font = const_cast<ImFont*>(font_);
    for (auto row = first; row != at.rows.end() && origin.y + row->y < clip_bottom; ++row) {
        const ShownLine& line = lines_[row->line];
        float x = origin.x;
        const float y = origin.y + row->y;
        auto piece = [&](std::uint32_t b, std::uint32_t e, ImU32 colour) {
            if (b >= e) return;
            const char* text = line.text.data();
            draw_list.AddText(font, line_height, ImVec2(x, y), colour, text + b, text + e);
            x += advance(std::string_view(text + b, e - b));
        };
        std::uint32_t at_byte = row->begin;
        // Alternates plain text and codes. A code cut by the row start is clamped: row 10 to 30
        // and range 8 to 15 give no plain text, code 10 to 15, then the rest from 15.
        for (const auto& [b, e] : line.code_points) {
            if (e <= row->begin || b >= row->end) continue;
            piece(at_byte, std::max(b, at_byte), line.colour);
            at_byte = std::max(b, at_byte);
            piece(at_byte, std::min(e, row->end), dim);
            at_byte = std::min(e, row->end);
        }
        piece(at_byte, row->end, line.colour);
        ++drawn;
    }
    return drawn;
}

}  // namespace quelm
