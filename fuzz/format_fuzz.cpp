// Message templates and byte counts on any input.
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "lang/lang.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = quelm::fuzz::pieces(data, size);
    // pieces() returns at least one string, even for empty input, so index 0 exists.
    const std::string& templ = parts[0];
    const std::string a = parts.size() > 1 ? parts[1] : "", b = parts.size() > 2 ? parts[2] : "";
    (void)quelm::format_text(templ, {a, b});
    std::uint64_t bytes = 0;
    // Input shorter than eight bytes leaves the rest zero: 01 02 reads as 513 on a little-endian
    // machine.
    std::memcpy(&bytes, data, size < sizeof bytes ? size : sizeof bytes);
    if (quelm::format_size(bytes).empty()) __builtin_trap();
    return 0;
}
