// The language setting (QUELM_LANG, LC_ALL, ...) on any text.
#include "fuzz/fuzz_input.h"
#include "lang/lang.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A view with an explicit length: the bytes may contain zeros and have no terminator.
    const std::string_view setting(reinterpret_cast<const char*>(data), size);
    (void)quelm::lang_from_setting(setting);
    const std::string_view trimmed = quelm::trim_unicode_space(setting);
    // Trimming may only shorten the text or leave it alone.
    if (trimmed.size() > setting.size()) __builtin_trap();
    return 0;
}
