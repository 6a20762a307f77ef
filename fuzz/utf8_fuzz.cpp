// The UTF-8 codec on any bytes: every decoded character encodes back to the
// bytes it came from, and what is sanitized is valid.
#include "fuzz/fuzz_input.h"
#include "os/utf8.h"

using namespace quelm::os;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = utf8::is_valid(text);
    const std::string sanitized = utf8::sanitize(text);
    if (!utf8::is_valid(sanitized) || valid != (sanitized == text)) __builtin_trap();
    while (!text.empty()) {
        const utf8::Decoded c = utf8::decode(text);
        if (c.length == 0 || c.length > 4 || c.length > text.size()) __builtin_trap();
        if (c.valid) {
            std::string again;
            utf8::append(again, c.code_point);
            if (again != text.substr(0, c.length)) __builtin_trap();
        } else if (c.code_point != utf8::REPLACEMENT) {
            __builtin_trap();
        }
        text.remove_prefix(c.length);
    }
    return 0;
}
