/*
 * Lower-cases UTF-32 text one code point at a time, trying ASCII, capital sigma, the expansions
 * and finally the compressed runs. Only sigma depends on its neighbours, which is_final_sigma
 * examines through the two property tables. The binary searches need the range and run tables
 * sorted by their first code point and free of overlaps; the expansions are scanned in turn and
 * need no order.
 */
#include "os/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quelm::os {
namespace {

// Stands for count code points, stride apart, that share one delta. With first 0x100, count 3,
// stride 2 and delta 1, it maps 0x100, 0x102 and 0x104 to their successors and leaves 0x101 alone.
struct LowerRun {
    std::uint32_t first;
    std::uint16_t count;
    std::uint8_t stride;
    std::int32_t delta;
};
// Only the first length entries of lower are used, so a mapping can yield at most three code
// points.
struct LowerExpansion {
    std::uint32_t code;
    std::uint8_t length;
    std::uint32_t lower[3];
};
struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

#include "os/unicode_lower_table.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
    // The last range that starts at or before c.
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), std::uint32_t(c),
                               [](std::uint32_t v, const CodeRange& r) { return v < r.first; });
    return it != std::begin(ranges) && std::uint32_t(c) <= std::prev(it)->last;
}

const LowerExpansion* find_expansion(char32_t c) {
    for (const auto& e : LOWER_EXPANSIONS)
        if (e.code == c) return &e;
    return nullptr;
}

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

// Final_Sigma: preceded by a cased letter and then only case-ignorable
// characters, and not followed by case-ignorable characters and then a cased letter.
bool is_final_sigma(std::u32string_view text, std::size_t at) {
    bool cased_before = false;
    // Reads backwards from the character before the sigma; at index 0 the loop does not run, so a
    // lone sigma is never final.
    for (std::size_t i = at; i-- > 0;) {
        if (is_cased(text[i])) {
            cased_before = true;
            break;
        }
        if (!is_case_ignorable(text[i])) break;
    }
    if (!cased_before) return false;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (is_cased(text[i])) return false;
        if (!is_case_ignorable(text[i])) break;
    }
    return true;
}

}  // namespace

bool is_cased(char32_t c) { return in_ranges(CASED_RANGES, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(CASE_IGNORABLE_RANGES, c); }

char32_t simple_lower(char32_t c) {
    auto it = std::upper_bound(std::begin(LOWER_RUNS), std::end(LOWER_RUNS), std::uint32_t(c),
                               [](std::uint32_t v, const LowerRun& r) { return v < r.first; });
    if (it == std::begin(LOWER_RUNS)) return c;
    const LowerRun& run = *std::prev(it);
    const std::uint32_t offset = std::uint32_t(c) - run.first;
    // The nearest run may still not cover c: it can fall between two strides or past the last
    // entry, and then it is returned unchanged.
    if (offset % run.stride != 0 || offset / run.stride >= run.count) return c;
    // The sum is signed because delta may be negative.
    return char32_t(std::int64_t(c) + run.delta);
}

std::u32string to_lower_full(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? char32_t(c + 32) : c;
        } else if (c == CAPITAL_SIGMA) {
            // The context comes from the input, not from the partly built output.
            out += is_final_sigma(text, i) ? FINAL_SIGMA : SMALL_SIGMA;
        } else if (const LowerExpansion* e = find_expansion(c)) {
            out.append(e->lower, e->lower + e->length);
        } else {
            out += simple_lower(c);
        }
    }
    return out;
}

}  // namespace quelm::os
