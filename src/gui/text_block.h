#pragma once
// Long texts of the window, laid out once and drawn in part: lines wrapped at
// the width they are shown at, of which a frame draws only the rows in view;
// a row that continues a line starts indented behind a mark. Characters that
// no font can draw, and those the names' rule escapes (os/display.h), are
// shown as their code point, so two different names never look the same.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "imgui.h"
#include "os/path.h"

namespace quelm {

// A line as it is shown: `text` with every character that the font cannot
// draw replaced by its code point ("U+1F600"), and where those stand.
struct ShownLine {
    std::string text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code_points;  // byte ranges of `text`, drawn dimmed
    ImU32 colour = 0;
};

// `utf8` as `font` can show it. Characters the font lacks but a system font
// might have are noted in `wants` (may be null), so the next atlas has them.
// What the names' rule escapes is shown as its code point ("U+200B"), a byte
// that is no UTF-8 as the byte ("\xff"), both dimmed.
ShownLine shown_line(const ImFont& font, std::string_view utf8, ImU32 colour, GlyphWants* wants);

// A path as `font` can show it: each name on its own in the order a reader
// of its script expects, the names left to right with the separators between
// them in path order; escapes as the names' rule has them, dimmed.
ShownLine shown_path(const ImFont& font, os::PathView path, ImU32 colour, GlyphWants* wants);

// Appends `utf8` as shown_line shows it.
void append_text(ShownLine& line, const ImFont& font, std::string_view utf8, GlyphWants* wants);

// What marks a row that continues a line.
inline constexpr char32_t CONTINUATION_MARK = 0x21AA;  // ↪

// Lines in one font, each wrapped at a width into rows. The layout for a
// width is kept, so a frame that changes nothing but the pointer costs only
// the rows it draws.
class TextBlock {
public:
    // `line_gap`: space between two lines (not between the rows of one line).
    TextBlock(const ImFont* font, float line_gap) : font_(font), gap_(line_gap) {}

    void add(ShownLine line) { lines_.push_back(std::move(line)); }
    bool empty() const { return lines_.empty(); }
    std::size_t line_count() const { return lines_.size(); }

    // The height of the lines wrapped at `width`.
    float height(float width) { return layout(width).height; }
    // The width of the widest line, unwrapped.
    float widest() const;

    // Draws the rows at `width` that lie within `clip` (screen y range), the
    // first line's top at `origin`; code points and marks in `dim`. Returns
    // the rows drawn; `continued` (may be null) gets how many of them continue a line.
    int draw(ImDrawList& draw_list, ImVec2 origin, float width, float clip_top, float clip_bottom, ImU32 dim,
             int* continued = nullptr);

    // The rows at `width` as text, each with whether it continues a line.
    std::vector<std::pair<std::string, bool>> rows(float width);

private:
    struct Row {
        std::uint32_t line, begin, end;  // a piece of lines_[line]
        float y;                         // its top, from the block's top
        bool continued;                  // not the line's first row: indented behind the mark
    };
    struct Layout {
        float width = -1.0f;
        float height = 0.0f;
        std::vector<Row> rows;
    };
    const Layout& layout(float width);
    void wrap(std::uint32_t index, float width, Layout& out) const;
    float advance(std::string_view text) const;
    // The mark before a continuing row and the room it takes.
    std::string_view mark() const;
    float indent() const;

    const ImFont* font_;
    float gap_;
    std::vector<ShownLine> lines_;
    // A scroll area is measured at its full width and, when too tall, at the
    // width beside a scroll bar: both layouts are kept.
    Layout layouts_[2];
    int last_ = 0;
};

}  // namespace quelm
