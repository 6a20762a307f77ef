// The Trash's directorysizes cache: any bytes give the lines that can be
// read; the cache rewritten without a name holds no line of it and every
// other line it held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plan/trash_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = quelm::parse_directorysizes(bytes);
    if (quelm::directorysizes_without(bytes, {}) != bytes) __builtin_trap();
    if (entries.empty()) return 0;
    const std::string gone = entries.front().name;
    const auto left = quelm::parse_directorysizes(quelm::directorysizes_without(bytes, {gone}));
    std::vector<quelm::DirectorySize> expected;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(expected),
                 [&](const quelm::DirectorySize& e) { return e.name != gone; });
    if (left != expected) __builtin_trap();
    return 0;
}
