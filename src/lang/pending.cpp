// Placeholders that keep the tree linking while the layer is written.
#include "lang/lang.h"
namespace quelm {
Lang current_lang() { return Lang::English; }
Lang lang_from_setting(std::string_view) { return Lang::English; }
std::string format_text(std::string_view t, std::initializer_list<std::string_view>) { return std::string(t); }
std::string describe_io_error(const os::OsError& e) { return e.display(); }
std::string format_size(std::uint64_t) { return {}; }
bool is_unicode_space(char32_t) { return false; }
std::string_view trim_unicode_space(std::string_view t) { return t; }
}  // namespace quelm
