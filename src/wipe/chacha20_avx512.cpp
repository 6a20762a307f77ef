// ChaCha20, sixteen blocks at a time with AVX-512.
#include "wipe/chacha20.h"

#include <immintrin.h>

// GCC 12's _mm512_undefined_epi32 (behind many intrinsics) reads itself on purpose.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quelm::chacha20::detail {
namespace {

// Produces keystream sixteen blocks at a time, with one state word per 512-bit vector and 32-bit
// lane i belonging to block counter + i. Each pass of blocks16_avx512 builds the start state, runs
// the included fragments over x0..x15, and then regroups the words with transpose4 and writes them
// with store_four. Only AVX-512F is enabled, and only for the functions marked TARGET, so the
// caller must check for it first and other intrinsic families cannot be used here as they stand.
#define TARGET __attribute__((target("avx512f")))

// In-lane 4x4 transpose: row k then holds, in its 128-bit lane L, block 4L+k.
TARGET inline void transpose4(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
    // Unpacking never crosses a 128-bit lane, so the blocks come out four apart: row a holds
    // blocks 0, 4, 8 and 12, one per lane.
    __m512i t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpacklo_epi32(c, d);
    __m512i t2 = _mm512_unpackhi_epi32(a, b), t3 = _mm512_unpackhi_epi32(c, d);
    a = _mm512_unpacklo_epi64(t0, t1);
    b = _mm512_unpackhi_epi64(t0, t1);
    c = _mm512_unpacklo_epi64(t2, t3);
    d = _mm512_unpackhi_epi64(t2, t3);
}

// Rows of words 0..3, 4..7, 8..11, 12..15 for block k: lane L goes to block 4L+k.
TARGET inline void store_four(__m512i g0, __m512i g1, __m512i g2, __m512i g3, std::uint8_t* block) {
    // A second transpose, this time of whole lanes. 0x44 takes lanes 0 and 1 of both inputs and
    // 0xEE lanes 2 and 3; 0x88 then picks the even lanes and 0xDD the odd ones. The first store
    // thus gets lane 0 of g0, g1, g2 and g3: the 64 bytes of block k in word order.
    __m512i y0 = _mm512_shuffle_i32x4(g0, g1, 0x44), y1 = _mm512_shuffle_i32x4(g0, g1, 0xEE);
    __m512i y2 = _mm512_shuffle_i32x4(g2, g3, 0x44), y3 = _mm512_shuffle_i32x4(g2, g3, 0xEE);
    _mm512_storeu_si512(block + 0 * 4 * 64, _mm512_shuffle_i32x4(y0, y2, 0x88));
    _mm512_storeu_si512(block + 1 * 4 * 64, _mm512_shuffle_i32x4(y0, y2, 0xDD));
    _mm512_storeu_si512(block + 2 * 4 * 64, _mm512_shuffle_i32x4(y1, y3, 0x88));
    _mm512_storeu_si512(block + 3 * 4 * 64, _mm512_shuffle_i32x4(y1, y3, 0xDD));
}

}  // namespace

TARGET void blocks16_avx512(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out) {
#define ADD(a, b) _mm512_add_epi32(a, b)
#define XOR(a, b) _mm512_xor_si512(a, b)
// AVX-512F rotates in one instruction, but the count must be a compile-time constant.
#define ROTL(v, n) _mm512_rol_epi32(v, n)
    const __m512i s0 = _mm512_set1_epi32(int(SIGMA[0])), s1 = _mm512_set1_epi32(int(SIGMA[1]));
    const __m512i s2 = _mm512_set1_epi32(int(SIGMA[2])), s3 = _mm512_set1_epi32(int(SIGMA[3]));
    const __m512i k0 = _mm512_set1_epi32(int(key.words[0])), k1 = _mm512_set1_epi32(int(key.words[1]));
    const __m512i k2 = _mm512_set1_epi32(int(key.words[2])), k3 = _mm512_set1_epi32(int(key.words[3]));
    const __m512i k4 = _mm512_set1_epi32(int(key.words[4])), k5 = _mm512_set1_epi32(int(key.words[5]));
    const __m512i k6 = _mm512_set1_epi32(int(key.words[6])), k7 = _mm512_set1_epi32(int(key.words[7]));
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t g = 0; g < groups; ++g, counter += 16, out += 16 * 64) {
        std::uint32_t lo[16], hi[16];
        for (int i = 0; i < 16; ++i) {
            // Splitting after the 64-bit addition keeps the carry: from counter 0xFFFFFFF8, lanes
            // 8..15 get lo 0..7 and hi 1.
            lo[i] = std::uint32_t(counter + i);
            hi[i] = std::uint32_t((counter + i) >> 32);
        }
        const __m512i c12 = _mm512_loadu_si512(lo);
        const __m512i c13 = _mm512_loadu_si512(hi);
        __m512i x0 = s0, x1 = s1, x2 = s2, x3 = s3, x4 = k0, x5 = k1, x6 = k2, x7 = k3;
        __m512i x8 = k4, x9 = k5, x10 = k6, x11 = k7, x12 = c12, x13 = c13, x14 = zero, x15 = zero;
#include "wipe/chacha20_rounds.inc"
#include "wipe/chacha20_feed_forward.inc"
        transpose4(x0, x1, x2, x3);
        transpose4(x4, x5, x6, x7);
        transpose4(x8, x9, x10, x11);
        transpose4(x12, x13, x14, x15);
        // Call k writes blocks k, k+4, k+8 and k+12, so the four calls together fill the group's
        // 1024 bytes without overlap.
        store_four(x0, x4, x8, x12, out + 0 * 64);
        store_four(x1, x5, x9, x13, out + 1 * 64);
        store_four(x2, x6, x10, x14, out + 2 * 64);
        store_four(x3, x7, x11, x15, out + 3 * 64);
    }
#undef ADD
#undef XOR
#undef ROTL
}

}  // namespace quelm::chacha20::detail
