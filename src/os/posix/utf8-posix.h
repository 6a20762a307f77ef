#pragma once
// UTF-8 checking shared by the POSIX path and console bodies.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelm::os::posix {

// Length of the well-formed sequence at `s[i]`, or 0 when none starts there.
// `*maximal` receives the length of the maximal subpart to replace by one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* maximal);

bool is_valid_utf8(std::string_view s);
// `s` with every maximal ill-formed subpart replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);

}  // namespace quelm::os::posix
