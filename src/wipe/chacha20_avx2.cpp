// ChaCha20, eight blocks at a time with AVX2.
#include "wipe/chacha20.h"

#include <immintrin.h>

namespace quelm::chacha20::detail {
namespace {

// Produces keystream eight blocks at a time by keeping one state word per vector, so that 32-bit
// lane i of every vector belongs to block counter + i. blocks8_avx2 loads the sixteen start
// vectors, the included fragments work on them inside the loop through the ADD, XOR and ROTL
// macros, and transpose4 and store_pair then turn word order back into block order. TARGET enables
// AVX2 for single functions only, so the caller must know that the processor has it before calling
// in.
#define TARGET __attribute__((target("avx2")))

// Rotations by 16 and 8 move whole bytes, so one shuffle replaces two shifts and an OR. For N = 8
// the bytes 44 33 22 11 of 0x11223344 become 11 44 33 22, which is 0x22334411.
template <int N>
TARGET inline __m256i rotl(__m256i v) {
    if constexpr (N == 16) {
        // The shuffle picks bytes within each 128-bit half separately, which is why the sixteen
        // indices appear twice.
        const __m256i m = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5,
                                           10, 11, 8, 9, 14, 15, 12, 13);
        return _mm256_shuffle_epi8(v, m);
    } else if constexpr (N == 8) {
        const __m256i m = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7, 4, 5, 6,
                                           11, 8, 9, 10, 15, 12, 13, 14);
        return _mm256_shuffle_epi8(v, m);
    } else {
        return _mm256_or_si256(_mm256_slli_epi32(v, N), _mm256_srli_epi32(v, 32 - N));
    }
}

// Words w..w+3 of eight blocks: after the in-lane 4x4 transpose, row k holds
// block k in its low half and block k+4 in its high half.
TARGET inline void transpose4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    // With a..d as words 0..3, the low half of t0 is a0 b0 a1 b1 and of t1 is c0 d0 c1 d1; joining
    // their low 64 bits gives a0 b0 c0 d0, the start of block 0.
    __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
    __m256i t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t1);
    b = _mm256_unpackhi_epi64(t0, t1);
    c = _mm256_unpacklo_epi64(t2, t3);
    d = _mm256_unpackhi_epi64(t2, t3);
}

// Block k (and k+4) from the rows of words 0..3, 4..7, 8..11 and 12..15.
TARGET inline void store_pair(__m256i w0, __m256i w4, __m256i w8, __m256i w12, std::uint8_t* block) {
    // Selector 0x20 joins the low halves (block k) and 0x31 the high halves (block k+4), which
    // lands 256 bytes further on.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block), _mm256_permute2x128_si256(w0, w4, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 32), _mm256_permute2x128_si256(w8, w12, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 4 * 64), _mm256_permute2x128_si256(w0, w4, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 4 * 64 + 32), _mm256_permute2x128_si256(w8, w12, 0x31));
}

}  // namespace

TARGET void blocks8_avx2(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out) {
#define ADD(a, b) _mm256_add_epi32(a, b)
#define XOR(a, b) _mm256_xor_si256(a, b)
#define ROTL(v, n) rotl<n>(v)
    const __m256i s0 = _mm256_set1_epi32(int(SIGMA[0])), s1 = _mm256_set1_epi32(int(SIGMA[1]));
    const __m256i s2 = _mm256_set1_epi32(int(SIGMA[2])), s3 = _mm256_set1_epi32(int(SIGMA[3]));
    const __m256i k0 = _mm256_set1_epi32(int(key.words[0])), k1 = _mm256_set1_epi32(int(key.words[1]));
    const __m256i k2 = _mm256_set1_epi32(int(key.words[2])), k3 = _mm256_set1_epi32(int(key.words[3]));
    const __m256i k4 = _mm256_set1_epi32(int(key.words[4])), k5 = _mm256_set1_epi32(int(key.words[5]));
    const __m256i k6 = _mm256_set1_epi32(int(key.words[6])), k7 = _mm256_set1_epi32(int(key.words[7]));
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t g = 0; g < groups; ++g, counter += 8, out += 8 * 64) {
        std::uint32_t lo[8], hi[8];
        for (int i = 0; i < 8; ++i) {
            // The sum is made in 64 bits before it is split, so the carry reaches word 13: from
            // counter 0xFFFFFFFE, lane 2 gets lo 0 and hi 1.
            lo[i] = std::uint32_t(counter + i);
            hi[i] = std::uint32_t((counter + i) >> 32);
        }
        const __m256i c12 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
        const __m256i c13 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi));
        __m256i x0 = s0, x1 = s1, x2 = s2, x3 = s3, x4 = k0, x5 = k1, x6 = k2, x7 = k3;
        __m256i x8 = k4, x9 = k5, x10 = k6, x11 = k7, x12 = c12, x13 = c13, x14 = zero, x15 = zero;
#include "wipe/chacha20_rounds.inc"
#include "wipe/chacha20_feed_forward.inc"
        transpose4(x0, x1, x2, x3);
        transpose4(x4, x5, x6, x7);
        transpose4(x8, x9, x10, x11);
        transpose4(x12, x13, x14, x15);
        // Four calls cover all 512 bytes, since call k also writes block k+4.
        store_pair(x0, x4, x8, x12, out + 0 * 64);
        store_pair(x1, x5, x9, x13, out + 1 * 64);
        store_pair(x2, x6, x10, x14, out + 2 * 64);
        store_pair(x3, x7, x11, x15, out + 3 * 64);
    }
#undef ADD
#undef XOR
#undef ROTL
}

}  // namespace quelm::chacha20::detail
