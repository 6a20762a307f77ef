// The Windows path grammar on any UTF-16 text (it compiles everywhere).
#include "fuzz/fuzz_input.h"
#include "os/winpath.h"

using namespace quelm::os::winpath;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = quelm::fuzz::utf16(data, size);
    // The first half as a path, the rest as the current directory.
    const std::u16string path = text.substr(0, text.size() / 2), cwd = text.substr(text.size() / 2);
    (void)parse(path);
    (void)final_name(path);
    (void)component_count(path);
    (void)path_key(path);
    if (auto up = parent(path); up && up->size() > path.size()) __builtin_trap();
    if (is_absolute(cwd)) {
        const std::u16string absolute = make_absolute(path, cwd);
        (void)verbatim_form(absolute);
        (void)join(absolute, path);
    }
    // Valid UTF-16 survives the way through UTF-8 unchanged.
    if (is_valid_utf16(text) && from_utf8(to_utf8(text)) != text) __builtin_trap();
    (void)from_utf8(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
