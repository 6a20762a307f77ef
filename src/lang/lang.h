#pragma once
// The language of the process and the bilingual texts.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "os/result.h"

namespace quelm {

enum class Lang { English, German };

// Decided once, on first use, from QUELM_LANG or the system; thread-safe.
Lang current_lang();
// "de", "de-AT", "de_DE.UTF-8", " \"de\" " ... name German; everything else English.
Lang lang_from_setting(std::string_view setting);

// A pair of texts fixed at build time; templates share their placeholders.
struct BiText {
    std::string_view en;
    std::string_view de;
    std::string_view pick(Lang lang) const { return lang == Lang::German ? de : en; }
    std::string_view pick() const { return pick(current_lang()); }
};
inline std::string_view pick(const BiText& text) { return text.pick(); }

// Replaces each "{name}" placeholder in order with the next value.
std::string format_text(std::string_view templ, std::initializer_list<std::string_view> values);
std::string format_text(std::string_view templ, std::span<const std::string_view> values);

// One-line reason for a file-system error in the current language, or in `lang`.
std::string describe_io_error(const os::OsError& error);
std::string describe_io_error(const os::OsError& error, Lang lang);

// "1023 B", "1.2 KB", ... "1048576.0 TB".
std::string format_size(std::uint64_t bytes);

// `text` (UTF-8) without Unicode white space (os::is_white_space) at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quelm
