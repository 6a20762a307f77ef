#include "lang/lang.h"

#include <cstdio>

#include "os/path.h"
#include "os/process.h"

namespace quelm {
namespace {

// Decodes the UTF-8 sequence at `text[i]`; invalid bytes yield U+FFFD with length 1.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t* length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    *length = 1;
    if (c < 0x80) return c;
    std::size_t need = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (need == 0 || i + need >= text.size()) return 0xFFFD;
    char32_t cp = c & (0x3F >> need);
    for (std::size_t k = 1; k <= need; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[need]) return 0xFFFD;  // overlong forms are not the characters they spell
    *length = need + 1;
    return cp;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(text, begin, &length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t length = 0;
        char32_t c = decode_at(text, start, &length);
        if (start + length != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

Lang lang_from_setting(std::string_view setting) {
    std::string_view s = trim_unicode_space(setting);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    std::string lower(s);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "de") return Lang::German;
    if (lower.size() > 2 && lower.compare(0, 2, "de") == 0 && (lower[2] == '-' || lower[2] == '_' || lower[2] == '.'))
        return Lang::German;
    return Lang::English;
}

Lang current_lang() {
    // A function-local static: decided once, callers arriving meanwhile wait.
    static const Lang decided = [] {
        if (auto value = os::get_env("QUELM_LANG"); value && os::is_valid_unicode(*value))
            return lang_from_setting(os::to_utf8(*value));
        if (auto setting = os::system_language_setting()) return lang_from_setting(*setting);
        return Lang::English;
    }();
    return decided;
}

std::string format_text(std::string_view templ, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    std::size_t pos = 0;
    while (pos < templ.size()) {
        std::size_t open = templ.find('{', pos);
        std::size_t close = open == std::string_view::npos ? open : templ.find('}', open);
        if (close == std::string_view::npos || next == values.end()) {
            out.append(templ.substr(pos));
            break;
        }
        out.append(templ.substr(pos, open - pos));
        out.append(*next++);
        pos = close + 1;
    }
    return out;
}

std::string describe_io_error(const os::OsError& error) {
    switch (error.kind) {
    case os::ErrorKind::not_found:
        return std::string(pick({"does not exist", "existiert nicht"}));
    case os::ErrorKind::permission_denied:
        return std::string(pick({"permission denied", "keine Berechtigung"}));
    case os::ErrorKind::unexpected:
        return std::string(pick({"unexpected situation", "unerwartete Situation"}));
    default:
        return error.display();
    }
}

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double x = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (x >= 1024.0 && unit + 1 < std::size(kUnits)) {
        x /= 1024.0;
        ++unit;
    }
    // printf rounds the exact binary value, ties to even: 1280 B -> "1.2 KB".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", x, kUnits[unit]);
    return buf;
}

}  // namespace quelm
