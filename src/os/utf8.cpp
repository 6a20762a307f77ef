/*
 * Reads UTF-8 one sequence at a time. decode does the strict checking, and is_valid and sanitize
 * loop over it, dropping the length it reports. That length is at least 1, so both loops end.
 * decode reads the first byte unchecked, which is why its callers test for empty text first.
 */
#include "os/utf8.h"

namespace quelm::os::utf8 {

Decoded decode(std::string_view text) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // no overlong forms
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {REPLACEMENT, 1, false};  // a continuation byte, C0, C1 or F5 to FF
    }
    std::size_t k = 1;
    for (; k < need && k < text.size(); ++k) {
        const unsigned char b = byte(k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // k counts only the accepted bytes. E2 82 41 gives length 2, and 41 is decoded next as a
    // letter of its own.
    if (k != need) return {REPLACEMENT, k, false};
    return {c, need, true};
}

void append(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits go into the lead byte, the low six into the
        // continuation.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_valid(std::string_view text) {
    while (!text.empty()) {
        const Decoded d = decode(text);
        if (!d.valid) return false;
        text.remove_prefix(d.length);
    }
    return true;
}

std::string sanitize(std::string_view text) {
    std::string out;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded d = decode(text);
        if (d.valid) {
            out.append(text.substr(0, d.length));
        } else {
            append(out, REPLACEMENT);
        }
        text.remove_prefix(d.length);
    }
    return out;
}

}  // namespace quelm::os::utf8
