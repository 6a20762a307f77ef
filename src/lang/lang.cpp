#include "lang/lang.h"

#include <cstdio>

#include "os/path.h"
#include "os/process.h"
#include "os/utf8.h"
#include "os/white_space.h"

namespace quelm {

// Returns a view into the caller's buffer, which must outlive it. For text that is all blank,
// begin reaches the size and the view is empty.
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const os::utf8::Decoded c = os::utf8::decode(text.substr(begin));
        if (!os::is_white_space(c.code_point)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const os::utf8::Decoded c = os::utf8::decode(text.substr(start, end - start));
        // A decoded length that does not reach end means broken bytes at the tail, which are kept.
        // For C2 A0, start steps back to C2 and the length 2 matches.
        if (start + c.length != end || !os::is_white_space(c.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Outer blanks go first, then quotes, so blanks inside the quotes stay and make the value English.
Lang lang_from_setting(std::string_view setting) {
    std::string_view s = trim_unicode_space(setting);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    std::string lower(s);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "de") return Lang::German;
    // The third character must be a separator: "de_DE" is German, "den" is English.
    if (lower.size() > 2 && lower.compare(0, 2, "de") == 0 && (lower[2] == '-' || lower[2] == '_' || lower[2] == '.'))
        return Lang::German;
    return Lang::English;
}

Lang current_lang() {
    // A function-local static: decided once, callers arriving meanwhile wait.
    static const Lang decided = [] {
        // A value that is not valid Unicode falls through to the system setting, but a valid one
        // such as "fr" decides at once and gives English.
        if (auto value = os::get_env("QUELM_LANG"); value && os::is_valid_unicode(*value))
            return lang_from_setting(os::to_utf8(*value));
        if (auto setting = os::system_language_setting()) return lang_from_setting(*setting);
        return Lang::English;
    }();
    return decided;
}

std::string format_text(std::string_view templ, std::initializer_list<std::string_view> values) {
    return format_text(templ, std::span<const std::string_view>(values.begin(), values.size()));
}

// Inserted values are not searched again, so braces in a file name stay as they are. Surplus
// values are ignored.
std::string format_text(std::string_view templ, std::span<const std::string_view> values) {
    std::string out;
    auto next = values.begin();
    std::size_t pos = 0;
    while (pos < templ.size()) {
        std::size_t open = templ.find('{', pos);
        std::size_t close = open == std::string_view::npos ? open : templ.find('}', open);
        // With no values left the rest is copied as it stands: "{a} of {b}" with only "3" gives "3
        // of {b}".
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

std::string describe_io_error(const os::OsError& error) { return describe_io_error(error, current_lang()); }

std::string describe_io_error(const os::OsError& error, Lang lang) {
    switch (error.kind) {
        case os::ErrorKind::NotFound:
            return std::string(BiText{"does not exist", "existiert nicht"}.pick(lang));
        case os::ErrorKind::PermissionDenied:
            return std::string(BiText{"permission denied", "keine Berechtigung"}.pick(lang));
        case os::ErrorKind::Unexpected:
            return std::string(BiText{"unexpected situation", "unerwartete Situation"}.pick(lang));
        case os::ErrorKind::ShortWrite:
            return std::string(
                BiText{"failed to write whole buffer", "Puffer nicht vollständig geschrieben"}.pick(lang));
        case os::ErrorKind::UnsafeFolder:
            return std::string(BiText{"folder not safe to use (a link, another user's, or writable by others)",
                                      "Ordner nicht sicher verwendbar (ein Link, der eines anderen Benutzers oder "
                                      "für andere beschreibbar)"}
                                   .pick(lang));
        default:
            return error.display();
    }
}

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* UNITS[] = {"KB", "MB", "GB", "TB"};
    double x = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at TB, so larger sizes keep growing in that unit. For 1536 bytes x is already 1.5 and
    // the loop does not run: "1.5 KB".
    while (x >= 1024.0 && unit + 1 < std::size(UNITS)) {
        x /= 1024.0;
        ++unit;
    }
    // printf rounds the exact binary value, ties to even: 1280 B -> "1.2 KB".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", x, UNITS[unit]);
    return buf;
}

}  // namespace quelm
