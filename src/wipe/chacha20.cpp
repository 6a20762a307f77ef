// Portable ChaCha20 and the choice of the vector engine at run time.
#include "wipe/chacha20.h"

#include <initializer_list>

#include "os/cpu.h"

namespace quelm::chacha20 {
namespace {

// n must be 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Lowest byte first on any host, so the key stream is the same everywhere.
inline void store_le(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

}  // namespace

// Reads eight little-endian words: the bytes 01 02 03 04 become 0x04030201. Each byte is widened
// to 32 unsigned bits first, as shifting a promoted int by 24 could reach its sign bit.
Key key_from_bytes(const std::uint8_t bytes[32]) {
    Key key;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* p = bytes + 4 * i;
        key.words[i] =
            std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    return key;
}

namespace detail {

// Makes one 64-byte block. The state is four constants, eight key words, the block counter in
// words 12 and 13 (low half first) and two zero words. Key and counter alone therefore decide the
// block, and the same pair gives the same bytes again.
void block_scalar(const Key& key, std::uint64_t counter, std::uint8_t out[64]) {
    const std::uint32_t s[16] = {SIGMA[0],
                                 SIGMA[1],
                                 SIGMA[2],
                                 SIGMA[3],
                                 key.words[0],
                                 key.words[1],
                                 key.words[2],
                                 key.words[3],
                                 key.words[4],
                                 key.words[5],
                                 key.words[6],
                                 key.words[7],
                                 std::uint32_t(counter),
                                 std::uint32_t(counter >> 32),
                                 0,
                                 0};
    std::uint32_t x0 = s[0], x1 = s[1], x2 = s[2], x3 = s[3], x4 = s[4], x5 = s[5], x6 = s[6], x7 = s[7];
    std::uint32_t x8 = s[8], x9 = s[9], x10 = s[10], x11 = s[11], x12 = s[12], x13 = s[13], x14 = s[14], x15 = s[15];
// The included rounds get their operations through these macros, here on single 32-bit words that
// wrap. They are undefined right afterwards so that the short names reach no later code.
#define ADD(a, b) ((a) + (b))
#define XOR(a, b) ((a) ^ (b))
#define ROTL(v, n) rotl(v, n)
#include "wipe/chacha20_rounds.inc"
#undef ADD
#undef XOR
#undef ROTL
    const std::uint32_t x[16] = {x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, x14, x15};
    // The starting state is added back in; without it the rounds could be run backwards from the
    // output to the key.
    for (int i = 0; i < 16; ++i) store_le(out + 4 * i, x[i] + s[i]);
}

// Writes groups * 4 blocks in counter order. `counter` and `out` are copies, so the caller has to
// advance its own.
void blocks4_scalar(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out) {
    for (std::size_t g = 0; g < groups; ++g)
        for (int b = 0; b < 4; ++b, ++counter, out += BLOCK_BYTES) block_scalar(key, counter, out);
}

}  // namespace detail

const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::Scalar:
            return "scalar";
        case Engine::Sse2:
            return "sse2";
        case Engine::Avx2:
            return "avx2";
        case Engine::Avx512:
            return "avx512";
    }
    return "?";
}

// Scalar is always there, which gives best_engine something to fall back on. A value outside the
// enum counts as unavailable.
bool engine_available(Engine engine) {
    switch (engine) {
        case Engine::Scalar:
            return true;
        case Engine::Sse2:
            return os::cpu_supports(os::CpuFeature::Sse2);
        case Engine::Avx2:
            return os::cpu_supports(os::CpuFeature::Avx2);
        case Engine::Avx512:
            return os::cpu_supports(os::CpuFeature::Avx512f);
    }
    return false;
}

Engine best_engine() {
    // Worked out once, on the first call, and safely so when threads arrive together. The widest
    // engine is asked for first, so the first hit is the answer.
    static const Engine best = [] {
        for (Engine e : {Engine::Avx512, Engine::Avx2, Engine::Sse2})
            if (engine_available(e)) return e;
        return Engine::Scalar;
    }();
    return best;
}

// `engine` must be one this CPU can run, as it is not checked here; `out` needs room for blocks *
// BLOCK_BYTES bytes.
void generate_with(Engine engine, const Key& key, std::uint64_t counter, std::size_t blocks, std::uint8_t* out) {
    // Widest runs first, then narrower ones for the rest; every run continues the counter.
    for (const detail::Kernel& k : detail::kernels(engine)) {
        // Only whole groups go to a kernel. With widths 8 and 4, 15 blocks would be one group of
        // 8, one of 4, and three blocks left for the loop at the end.
        const std::size_t groups = blocks / k.width;
        if (groups == 0) continue;
        k.fn(key, counter, groups, out);
        // Counter, output and remaining blocks move by the same number of blocks; otherwise the
        // next kernel would repeat or skip a part of the stream.
        counter += groups * k.width;
        out += groups * k.width * BLOCK_BYTES;
        blocks -= groups * k.width;
    }
    // Takes what is too few for any kernel, or everything where the engine has none.
    for (; blocks > 0; --blocks, ++counter, out += BLOCK_BYTES) detail::block_scalar(key, counter, out);
}

void generate(const Key& key, std::uint64_t counter, std::size_t blocks, std::uint8_t* out) {
    generate_with(best_engine(), key, counter, blocks, out);
}

}  // namespace quelm::chacha20
