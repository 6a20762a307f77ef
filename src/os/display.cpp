// Paths as they are shown: the pieces of display.h, and the console's text of them.
#include "os/display.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "os/utf8.h"

namespace quelm::os {
namespace {

struct CodeRange {
    std::uint32_t first, last;
};

#include "os/shown_as_code_table.inc"

// One unit of a path: a code point, an unpaired surrogate (as its value), or
// a byte that is no UTF-8.
struct Unit {
    char32_t value;
    bool byte;
};

constexpr bool WINDOWS_GRAMMAR = sizeof(PathChar) == 2;

bool is_separator(char32_t c) { return c == '/' || (WINDOWS_GRAMMAR && c == '\\'); }

void decode_into(std::string_view text, std::vector<Unit>& out) {
    while (!text.empty()) {
        const utf8::Decoded d = utf8::decode(text);
        if (d.valid) {
            out.push_back({d.code_point, false});
        } else {
            // Every byte of the broken sequence, as it is on disk.
            for (std::size_t k = 0; k < d.length; ++k) out.push_back({static_cast<unsigned char>(text[k]), true});
        }
        text.remove_prefix(d.length);
    }
}

[[maybe_unused]] void decode_into(std::wstring_view text, std::vector<Unit>& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back({0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), false});
                ++i;
                continue;
            }
        }
        out.push_back({c, false});  // an unpaired surrogate stays one, and is escaped
    }
}

ShownPiece::Kind kind_of(char32_t c) {
    if (c < 0x20 || c == 0x7F) return ShownPiece::Kind::Control;
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || shown_as_code_point(c))
        return ShownPiece::Kind::CodePoint;
    return ShownPiece::Kind::Text;
}

// The pieces of one name, units [begin, end).
void name_pieces(const std::vector<Unit>& units, std::size_t begin, std::size_t end, std::vector<ShownPiece>& out) {
    const auto blank = [&](std::size_t k) { return k >= begin && k < end && !units[k].byte && units[k].value == ' '; };
    std::vector<ShownPiece::Kind> kinds(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
        const Unit u = units[k];
        ShownPiece::Kind kind = u.byte ? ShownPiece::Kind::Byte : kind_of(u.value);
        // A blank at an edge of the name or beside another one would vanish or be miscounted.
        if (blank(k) && (k == begin || k + 1 == end || blank(k - 1) || blank(k + 1)))
            kind = ShownPiece::Kind::CodePoint;
        kinds[k - begin] = kind;
    }
    // A backslash is escaped when what follows it would read as an escape
    // (a letter of one, a backslash, or an escape itself).
    for (std::size_t k = begin; k < end; ++k) {
        if (units[k].byte || units[k].value != '\\' || k + 1 == end) continue;
        const Unit next = units[k + 1];
        const ShownPiece::Kind after = kinds[k + 1 - begin];
        if (after != ShownPiece::Kind::Text ||
            (!next.byte && (next.value == 'x' || next.value == 'u' || next.value == 'n' || next.value == 'r' ||
                            next.value == 't' || next.value == '\\')))
            kinds[k - begin] = ShownPiece::Kind::Backslash;
    }
    for (std::size_t k = begin; k < end; ++k) {
        const Unit u = units[k];
        const ShownPiece::Kind kind = kinds[k - begin];
        if (kind != ShownPiece::Kind::Text) {
            out.push_back({kind, {}, u.value});
            continue;
        }
        if (out.empty() || out.back().kind != ShownPiece::Kind::Text) out.push_back({ShownPiece::Kind::Text, {}, 0});
        utf8::append(out.back().text, u.value);
    }
}

std::vector<ShownPiece> pieces_of(const std::vector<Unit>& units) {
    std::vector<ShownPiece> out;
    std::size_t begin = 0;
    for (std::size_t k = 0; k <= units.size(); ++k) {
        if (k < units.size() && (units[k].byte || !is_separator(units[k].value))) continue;
        name_pieces(units, begin, k, out);
        if (k < units.size()) out.push_back({ShownPiece::Kind::Separator, std::string(1, char(units[k].value)), 0});
        begin = k + 1;
    }
    return out;
}

// Printable ASCII whose every blank stands alone between two characters of a
// name: shown as it is, the common case.
template <typename Char>
bool plain(std::basic_string_view<Char> text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c < 0x20 || c >= 0x7F) return false;
        if (c == '\\' && !WINDOWS_GRAMMAR) return false;
        if (c != ' ') continue;
        if (i == 0 || i + 1 == text.size()) return false;
        const auto prev = static_cast<char32_t>(text[i - 1]), next = static_cast<char32_t>(text[i + 1]);
        if (prev == ' ' || next == ' ' || is_separator(prev) || is_separator(next)) return false;
    }
    return true;
}

void append_hex(std::string& out, const char* lead, std::uint32_t value, int digits, const char* tail) {
    static constexpr char UPPER[] = "0123456789ABCDEF";
    static constexpr char LOWER[] = "0123456789abcdef";
    const char* set = tail[0] ? UPPER : LOWER;
    out += lead;
    int n = digits;
    while (n < 8 && (value >> (4 * n)) != 0) ++n;
    for (int i = n; i-- > 0;) out += set[(value >> (4 * i)) & 0xF];
    out += tail;
}

std::string joined(const std::vector<ShownPiece>& pieces) {
    std::string out;
    for (const ShownPiece& piece : pieces) {
        if (piece.kind == ShownPiece::Kind::Text || piece.kind == ShownPiece::Kind::Separator)
            out += piece.text;
        else
            out += escape_text(piece);
    }
    return out;
}

}  // namespace

bool shown_as_code_point(char32_t c) {
    const auto* end = std::end(SHOWN_AS_CODE_RANGES);
    const auto* r = std::upper_bound(std::begin(SHOWN_AS_CODE_RANGES), end, static_cast<std::uint32_t>(c),
                                     [](std::uint32_t v, const CodeRange& range) { return v < range.first; });
    return r != std::begin(SHOWN_AS_CODE_RANGES) && c <= (r - 1)->last;
}

std::vector<ShownPiece> shown_pieces(PathView path) {
    std::vector<Unit> units;
    units.reserve(path.size());
    decode_into(path, units);
    return pieces_of(units);
}

std::string escape_text(const ShownPiece& piece) {
    std::string out;
    switch (piece.kind) {
        case ShownPiece::Kind::Control:
            if (piece.value == '\n') return "\\n";
            if (piece.value == '\r') return "\\r";
            if (piece.value == '\t') return "\\t";
            append_hex(out, "\\x", piece.value, 2, "");
            return out;
        case ShownPiece::Kind::Byte:
            append_hex(out, "\\x", piece.value, 2, "");
            return out;
        case ShownPiece::Kind::CodePoint:
            append_hex(out, "\\u{", piece.value, 4, "}");
            return out;
        case ShownPiece::Kind::Backslash:
            return "\\\\";
        case ShownPiece::Kind::Text:
        case ShownPiece::Kind::Separator:
            break;
    }
    return piece.text;
}

std::string escape_controls(std::string_view text) {
    if (plain(text)) return std::string(text);
    std::vector<Unit> units;
    units.reserve(text.size());
    decode_into(text, units);
    return joined(pieces_of(units));
}

std::string to_display(PathView path) {
    if (plain(path)) return std::string(path.begin(), path.end());
    return joined(shown_pieces(path));
}

}  // namespace quelm::os
