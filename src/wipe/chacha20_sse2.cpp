// ChaCha20, four blocks at a time with SSE2.
#include "wipe/chacha20.h"

#include <immintrin.h>

namespace quelm::chacha20::detail {
namespace {

// Produces keystream four blocks at a time, with one state word per 128-bit vector and lane i
// belonging to block counter + i. Each pass of blocks4_sse2 runs the included rounds over x0..x15,
// adds the start state back while storing, and lets transpose_store scatter four words at a time
// into the four output blocks. With zero groups nothing is written.
#define TARGET __attribute__((target("sse2")))

// SSE2 has no byte shuffle, so every count uses two shifts; the bits they leave do not overlap,
// and OR joins them.
template <int N>
TARGET inline __m128i rotl(__m128i v) {
    return _mm_or_si128(_mm_slli_epi32(v, N), _mm_srli_epi32(v, 32 - N));
}

// Words w..w+3 of four blocks (one block per lane) go out as four 16-byte rows.
TARGET inline void transpose_store(__m128i a, __m128i b, __m128i c, __m128i d, std::uint8_t* out) {
    // For a..d as words 0..3, t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1, so the first row stored is
    // a0 b0 c0 d0.
    __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 0 * 64), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1 * 64), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * 64), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * 64), _mm_unpackhi_epi64(t2, t3));
}

}  // namespace

TARGET void blocks4_sse2(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out) {
#define ADD(a, b) _mm_add_epi32(a, b)
#define XOR(a, b) _mm_xor_si128(a, b)
#define ROTL(v, n) rotl<n>(v)
    const __m128i s0 = _mm_set1_epi32(int(SIGMA[0])), s1 = _mm_set1_epi32(int(SIGMA[1]));
    const __m128i s2 = _mm_set1_epi32(int(SIGMA[2])), s3 = _mm_set1_epi32(int(SIGMA[3]));
    const __m128i k0 = _mm_set1_epi32(int(key.words[0])), k1 = _mm_set1_epi32(int(key.words[1]));
    const __m128i k2 = _mm_set1_epi32(int(key.words[2])), k3 = _mm_set1_epi32(int(key.words[3]));
    const __m128i k4 = _mm_set1_epi32(int(key.words[4])), k5 = _mm_set1_epi32(int(key.words[5]));
    const __m128i k6 = _mm_set1_epi32(int(key.words[6])), k7 = _mm_set1_epi32(int(key.words[7]));
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t g = 0; g < groups; ++g, counter += 4, out += 4 * 64) {
        // The aligned loads below fault on addresses that are not multiples of 16, so the alignas
        // must stay with them.
        alignas(16) std::uint32_t lo[4], hi[4];
        for (int i = 0; i < 4; ++i) {
            // The carry into the high word comes from adding in 64 bits: counter 0xFFFFFFFF gives
            // lane 1 lo 0 and hi 1.
            lo[i] = std::uint32_t(counter + i);
            hi[i] = std::uint32_t((counter + i) >> 32);
        }
        const __m128i c12 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
        const __m128i c13 = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
        __m128i x0 = s0, x1 = s1, x2 = s2, x3 = s3, x4 = k0, x5 = k1, x6 = k2, x7 = k3;
        __m128i x8 = k4, x9 = k5, x10 = k6, x11 = k7, x12 = c12, x13 = c13, x14 = zero, x15 = zero;
#include "wipe/chacha20_rounds.inc"
        // Each call writes 16 bytes into each of the four blocks, so the offsets 0, 16, 32 and 48
        // place words 0, 4, 8 and 12.
        transpose_store(ADD(x0, s0), ADD(x1, s1), ADD(x2, s2), ADD(x3, s3), out + 0);
        transpose_store(ADD(x4, k0), ADD(x5, k1), ADD(x6, k2), ADD(x7, k3), out + 16);
        transpose_store(ADD(x8, k4), ADD(x9, k5), ADD(x10, k6), ADD(x11, k7), out + 32);
        // Words 14 and 15 started at zero, so they need no addition; a nonzero start value would
        // have to be added here.
        transpose_store(ADD(x12, c12), ADD(x13, c13), x14, x15, out + 48);
    }
#undef ADD
#undef XOR
#undef ROTL
}

}  // namespace quelm::chacha20::detail
