// The pooling list file: any bytes decode or are refused; paths that a list
// can carry come back exactly.
#include "fuzz/fuzz_input.h"
#include "main/pool.h"
#include "os/path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)quelm::decode_list(std::string_view(reinterpret_cast<const char*>(data), size));

    std::vector<quelm::os::PathString> paths;
    for (const std::string& piece : quelm::fuzz::pieces(data, size)) {
        const quelm::os::PathString path = quelm::os::from_utf8(piece);
        const bool carried = !path.empty() && quelm::os::is_valid_unicode(path) &&
                             path.find(quelm::os::PathChar('\n')) == quelm::os::PathString::npos &&
                             path.back() != quelm::os::PathChar('\r');
        if (carried) paths.push_back(path);
    }
    const auto back = quelm::decode_list(quelm::encode_list(paths));
    if (!back || *back != paths) __builtin_trap();
    return 0;
}
