// The POSIX path grammar and the display of names on any bytes.
#include "fuzz/fuzz_input.h"
#include "os/path.h"

using namespace quelm::os;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = quelm::fuzz::pieces(data, size);
    const PathString path = parts[0];
    const PathString cwd = parts.size() > 1 ? "/" + parts[1] : "/";
    (void)parse_path(path);
    (void)final_name(path);
    (void)component_count(path);
    (void)path_key(path);
    (void)parent_path(path);
    (void)join(make_absolute(path, cwd), path);
    (void)to_utf8(path);
    // What is shown holds no control character: each path is one line on screen.
    for (unsigned char c : to_display(path)) {
        if (c < 0x20 || c == 0x7f) __builtin_trap();
    }
    return 0;
}
