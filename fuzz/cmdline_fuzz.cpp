// The Windows command-line splitter on any UTF-16 text.
#include "fuzz/fuzz_input.h"
#include "os/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string line = quelm::fuzz::utf16(data, size);
    const auto all = quelm::os::split_command_line(line);
    const auto args = quelm::os::command_line_arguments(line);
    // The arguments are what follows the program name.
    if (!all.empty() && args.size() + 1 != all.size()) __builtin_trap();
    return 0;
}
