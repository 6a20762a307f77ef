// Paths as they are shown: control characters escaped, everything else as to_utf8 gives it.
#include "os/path.h"
#include "os/utf8.h"

namespace quelm::os {
namespace {

void append_hex(std::string& out, unsigned value) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    out += "\\x";
    out += DIGITS[(value >> 4) & 0xF];
    out += DIGITS[value & 0xF];
}

// U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F.
bool is_c1_control(std::string_view text, std::size_t i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) return false;
    // Both callers step byte by byte, so i may stand inside a character, as on the 80 of C3 80;
    // testing c.valid keeps such a byte from passing for a control.
    const utf8::Decoded c = utf8::decode(text.substr(i));
    return c.valid && c.code_point >= 0x80 && c.code_point <= 0x9F;
}

// Must catch whatever escape_controls escapes, since false here makes it return the text
// untouched; line feed, carriage return and tab fall under c < 0x20.
bool needs_escape(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || is_c1_control(text, i)) return true;
    }
    return false;
}

}  // namespace

std::string escape_controls(std::string_view text) {
    if (!needs_escape(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex(out, c);
        } else if (is_c1_control(text, i)) {
            // The second byte equals the code point here, so C2 85 becomes \x85; ++i moves on to
            // that byte, and the loop then passes it.
            append_hex(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The conversion comes first because the scan works on UTF-8 bytes.
std::string to_display(PathView path) { return escape_controls(to_utf8(path)); }

}  // namespace quelm::os
