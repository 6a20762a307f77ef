// Full Unicode lower case on any sequence of code points.
#include "fuzz/fuzz_input.h"
#include "os/unicode_lower.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u32string text;
    for (std::size_t i = 0; i + 2 < size; i += 3)
        text.push_back(char32_t((data[i] | data[i + 1] << 8 | data[i + 2] << 16) % 0x110000));
    const std::u32string lower = quelm::os::to_lower_full(text);
    // Lower case is stable: lowering again changes nothing.
    if (quelm::os::to_lower_full(lower) != lower) __builtin_trap();
    for (char32_t c : text) (void)quelm::os::simple_lower(c);
    return 0;
}
