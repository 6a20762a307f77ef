#include "gui/text_block.h"

#include <algorithm>
#include <cstdio>

#include "gui/bidi.h"
#include "os/display.h"
#include "os/utf8.h"

namespace quelm {
namespace {

namespace utf8 = os::utf8;
using Piece = os::ShownPiece;

// A row may end after these: paths break at their separators, sentences at blanks.
bool breaks_after(char32_t c) {
    return c == ' ' || c == '/' || c == '\\' || c == '-' || c == '_' || c == '.' || c == ',' || c == ';';
}

// The code point at the start of `text` (not empty), as the toolkit draws
// it; the text of a ShownLine is always valid UTF-8.
std::pair<ImWchar, std::size_t> next_char(std::string_view text) {
    const utf8::Decoded d = utf8::decode(text);
    const char32_t c = d.code_point <= IM_UNICODE_CODEPOINT_MAX ? d.code_point : utf8::REPLACEMENT;
    return {static_cast<ImWchar>(c), d.length};
}

// Appends `text` dimmed, as one unbreakable word.
void append_dimmed(ShownLine& line, std::string_view text) {
    const auto begin = static_cast<std::uint32_t>(line.text.size());
    line.text += text;
    line.code_points.emplace_back(begin, static_cast<std::uint32_t>(line.text.size()));
}

void append_code_point(ShownLine& line, char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    append_dimmed(line, code);
}

// An escape of the names' rule, as the window shows it.
void append_escape(ShownLine& line, const Piece& piece) {
    if (piece.kind == Piece::Kind::CodePoint)
        append_code_point(line, piece.value);
    else
        append_dimmed(line, os::escape_text(piece));  // \n, \x1b, \xff: as the console has them
}

// A character the escapes let through: itself where the font has it.
void append_char(ShownLine& line, const ImFont& font, char32_t c, GlyphWants* wants) {
    // Characters beyond the toolkit's range can never be in the atlas.
    const bool drawable = c <= IM_UNICODE_CODEPOINT_MAX && font.FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (drawable) {
        utf8::append(line.text, c);
        return;
    }
    if (wants && c <= IM_UNICODE_CODEPOINT_MAX) wants->add(c);
    append_code_point(line, c);
}

// A run of text and escapes in logical order: characters, and for each the
// escape it stands for (or none).
struct Run {
    std::u32string chars;
    std::vector<const Piece*> escape;
    bool right_to_left = false;

    void add(char32_t c, const Piece* piece) {
        right_to_left |= is_right_to_left(c);
        chars += c;
        escape.push_back(piece);
    }
    void add_text(std::string_view text) {
        while (!text.empty()) {
            const utf8::Decoded d = utf8::decode(text);
            add(d.code_point, nullptr);
            text.remove_prefix(d.length);
        }
    }
    void add_escape(const Piece& piece) { add(0xFFFC, &piece); }  // a neutral stand-in: it is never applied
};

// Appends `run` in visual order. `name`: a paragraph of its own, direction
// from its first strong character; else a left-to-right line.
void append_run(ShownLine& line, const ImFont& font, const Run& run, bool name, GlyphWants* wants) {
    if (!run.right_to_left) {
        for (std::size_t i = 0; i < run.chars.size(); ++i) {
            if (run.escape[i])
                append_escape(line, *run.escape[i]);
            else
                append_char(line, font, run.chars[i], wants);
        }
        return;
    }
    std::vector<std::uint32_t> logical_of;
    const std::u32string visual =
        name ? visual_order_of_name(run.chars, logical_of) : visual_order(run.chars, logical_of);
    for (std::size_t v = 0; v < visual.size(); ++v) {
        const Piece* escape = run.escape[logical_of[v]];
        if (escape)
            append_escape(line, *escape);
        else
            append_char(line, font, visual[v], wants);
    }
}

// Text that is not a path (a sentence with paths in it): the names' rule for
// single characters, bytes that are no UTF-8 as bytes.
std::vector<Piece> text_pieces(std::string_view text) {
    std::vector<Piece> pieces;
    while (!text.empty()) {
        const utf8::Decoded d = utf8::decode(text);
        if (!d.valid) {
            for (std::size_t k = 0; k < d.length; ++k)
                pieces.push_back({Piece::Kind::Byte, {}, static_cast<unsigned char>(text[k])});
        } else if (d.code_point < 0x20 || d.code_point == 0x7F) {
            pieces.push_back({Piece::Kind::Control, {}, d.code_point});
        } else if ((d.code_point >= 0x80 && d.code_point <= 0x9F) || os::shown_as_code_point(d.code_point)) {
            pieces.push_back({Piece::Kind::CodePoint, {}, d.code_point});
        } else {
            if (pieces.empty() || pieces.back().kind != Piece::Kind::Text) pieces.push_back({Piece::Kind::Text, {}, 0});
            pieces.back().text.append(text.substr(0, d.length));
        }
        text.remove_prefix(d.length);
    }
    return pieces;
}

}  // namespace

bool is_right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

void append_text(ShownLine& line, const ImFont& font, std::string_view text, GlyphWants* wants) {
    const std::vector<Piece> pieces = text_pieces(text);
    // A path in a sentence keeps its names in order: no run crosses a separator.
    Run run;
    for (const Piece& piece : pieces) {
        if (piece.kind != Piece::Kind::Text) {
            run.add_escape(piece);
            continue;
        }
        std::string_view rest = piece.text;
        for (std::size_t cut; (cut = rest.find_first_of("/\\")) != std::string_view::npos;) {
            run.add_text(rest.substr(0, cut));
            append_run(line, font, run, /*name=*/false, wants);
            run = Run{};
            line.text += rest[cut];
            rest.remove_prefix(cut + 1);
        }
        run.add_text(rest);
    }
    append_run(line, font, run, /*name=*/false, wants);
}

ShownLine shown_line(const ImFont& font, std::string_view utf8, ImU32 colour, GlyphWants* wants) {
    ShownLine line;
    line.colour = colour;
    line.text.reserve(utf8.size());
    append_text(line, font, utf8, wants);
    return line;
}

ShownLine shown_path(const ImFont& font, os::PathView path, ImU32 colour, GlyphWants* wants) {
    ShownLine line;
    line.colour = colour;
    line.text.reserve(path.size());
    const std::vector<Piece> pieces = os::shown_pieces(path);
    Run name;
    auto end_name = [&] {
        append_run(line, font, name, /*name=*/true, wants);
        name = Run{};
    };
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Kind::Separator) {
            end_name();
            line.text += piece.text;
        } else if (piece.kind == Piece::Kind::Text) {
            name.add_text(piece.text);
        } else {
            name.add_escape(piece);
        }
    }
    end_name();
    // Long paths wrap: the atlas should have the mark of a continuing row.
    if (wants && !font.FindGlyphNoFallback(static_cast<ImWchar>(CONTINUATION_MARK))) wants->add(CONTINUATION_MARK);
    return line;
}

float TextBlock::advance(std::string_view text) const {
    float width = 0.0f;
    while (!text.empty()) {
        auto [c, n] = next_char(text);
        width += font_->GetCharAdvance(c);
        text.remove_prefix(n);
    }
    return width;
}

std::string_view TextBlock::mark() const {
    // Without the glyph, the mark is drawn as code points are.
    return font_->FindGlyphNoFallback(static_cast<ImWchar>(CONTINUATION_MARK)) ? "\u21AA" : "U+21AA";
}

float TextBlock::indent() const { return advance(mark()) + font_->GetCharAdvance(' '); }

float TextBlock::widest() const {
    float widest = 0.0f;
    for (const ShownLine& line : lines_) widest = std::max(widest, advance(line.text));
    return widest;
}

void TextBlock::wrap(std::uint32_t index, float width, Layout& out) const {
    const ShownLine& line = lines_[index];
    const std::string& text = line.text;
    const std::string_view all(text);
    const auto size = static_cast<std::uint32_t>(text.size());
    const float indent = this->indent();
    float y = out.rows.empty() ? 0.0f : out.height + gap_;
    std::uint32_t pos = 0;
    do {
        const bool continued = pos > 0;
        const float room = continued ? width - indent : width;
        float x = 0.0f;
        std::uint32_t i = pos;
        std::uint32_t last_break = 0;
        auto span = line.code_points.begin();
        while (span != line.code_points.end() && span->second <= pos) ++span;
        while (i < size) {
            bool in_code = span != line.code_points.end() && i >= span->first && i < span->second;
            // A code point is one word: the row may end before it, never inside.
            if (span != line.code_points.end() && i == span->first && i > pos) last_break = i;
            const utf8::Decoded d = utf8::decode(all.substr(i));
            auto [c, n] = next_char(all.substr(i));
            float step = font_->GetCharAdvance(c);
            // Blanks do not hang beyond the edge either: every one is drawn.
            if (x + step > room && i > pos) break;
            x += step;
            i += static_cast<std::uint32_t>(n);
            if (span != line.code_points.end() && i >= span->second) ++span;
            if (!in_code && breaks_after(d.code_point)) last_break = i;
        }
        std::uint32_t end = i >= size ? size : last_break > pos ? last_break : i;
        out.rows.push_back(Row{index, pos, end, y, continued});
        y += font_->FontSize;
        pos = end;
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

std::vector<std::pair<std::string, bool>> TextBlock::rows(float width) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Row& row : layout(width).rows)
        out.emplace_back(lines_[row.line].text.substr(row.begin, row.end - row.begin), row.continued);
    return out;
}

int TextBlock::draw(ImDrawList& draw_list, ImVec2 origin, float width, float clip_top, float clip_bottom, ImU32 dim,
                    int* continued) {
    const Layout& at = layout(width);
    const float line_height = font_->FontSize;
    const float indent = this->indent();
    const std::string_view mark = this->mark();
    // The first row whose bottom is below the clip's top.
    auto first = std::lower_bound(at.rows.begin(), at.rows.end(), clip_top - origin.y - line_height,
                                  [](const Row& row, float y) { return row.y <= y; });
    int drawn = 0;
    ImFont* font = const_cast<ImFont*>(font_);
    // A blank at a break, which would otherwise not be seen: a dimmed open box in its place.
    auto blank_mark = [&](float x, float y) {
        const float w = font_->GetCharAdvance(' ');
        const float base = y + line_height * 0.8f, tick = line_height * 0.2f, inset = std::max(1.0f, w * 0.15f);
        const ImVec2 box[] = {ImVec2(x + inset, base - tick), ImVec2(x + inset, base), ImVec2(x + w - inset, base),
                              ImVec2(x + w - inset, base - tick)};
        draw_list.AddPolyline(box, 4, dim, ImDrawFlags_None, 1.0f);
    };
    for (auto row = first; row != at.rows.end() && origin.y + row->y < clip_bottom; ++row) {
        const ShownLine& line = lines_[row->line];
        const float y = origin.y + row->y;
        float x = origin.x;
        if (row->continued) {
            draw_list.AddText(font, line_height, ImVec2(x, y), dim, mark.data(), mark.data() + mark.size());
            x += indent;
            if (continued) ++*continued;
        }
        const bool broken = row->end < line.text.size();  // another row of this line follows
        auto in_code = [&](std::uint32_t i) {
            return std::any_of(line.code_points.begin(), line.code_points.end(),
                               [&](const auto& span) { return i >= span.first && i < span.second; });
        };
        auto piece = [&](std::uint32_t b, std::uint32_t e, ImU32 colour) {
            if (b >= e) return;
            const char* text = line.text.data();
            // Blanks at the row's edges where the line breaks.
            std::uint32_t lead = b, trail = e;
            if (row->continued && b == row->begin)
                while (lead < e && text[lead] == ' ' && !in_code(lead)) ++lead;
            if (broken && e == row->end)
                while (trail > lead && text[trail - 1] == ' ' && !in_code(trail - 1)) --trail;
            for (std::uint32_t k = b; k < lead; ++k, x += font_->GetCharAdvance(' ')) blank_mark(x, y);
            draw_list.AddText(font, line_height, ImVec2(x, y), colour, text + lead, text + trail);
            x += advance(std::string_view(text + lead, trail - lead));
            for (std::uint32_t k = trail; k < e; ++k, x += font_->GetCharAdvance(' ')) blank_mark(x, y);
        };
        std::uint32_t at_byte = row->begin;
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
