#pragma once
// The ChaCha20 keystream (20 rounds, 64-bit block counter, 64-bit stream
// number fixed at 0: the original variant), in whole 64-byte blocks.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quelm::chacha20 {

inline constexpr std::size_t BLOCK_BYTES = 64;

// The key as eight little-endian words.
struct Key {
    std::uint32_t words[8];
};
Key key_from_bytes(const std::uint8_t bytes[32]);

// The implementations of the block function; all give the same bytes.
enum class Engine { Scalar, Sse2, Avx2, Avx512 };
inline constexpr Engine ALL_ENGINES[] = {Engine::Scalar, Engine::Sse2, Engine::Avx2, Engine::Avx512};
const char* engine_name(Engine engine);
// Whether this processor (and system) can run `engine`.
bool engine_available(Engine engine);
// The widest available engine, decided once.
Engine best_engine();

// Writes `blocks` consecutive keystream blocks, counter `counter` first, to `out`
// (blocks * 64 bytes, no alignment needed).
void generate(const Key& key, std::uint64_t counter, std::size_t blocks, std::uint8_t* out);
void generate_with(Engine engine, const Key& key, std::uint64_t counter, std::size_t blocks, std::uint8_t* out);

namespace detail {
// The first four state words of every block: "expand 32-byte k".
inline constexpr std::uint32_t SIGMA[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Each writes `groups` runs of its natural width (4, 4, 8, 16 blocks). The
// vector ones exist only in builds for x86.
using BlocksFn = void (*)(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out);
void blocks4_scalar(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out);
void blocks4_sse2(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out);
void blocks8_avx2(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out);
void blocks16_avx512(const Key& key, std::uint64_t counter, std::size_t groups, std::uint8_t* out);
// One block, for the tails shorter than four blocks.
void block_scalar(const Key& key, std::uint64_t counter, std::uint8_t out[64]);

// One width an engine computes, and the function that does it.
struct Kernel {
    std::size_t width;
    BlocksFn fn;
};
// How this build runs `engine`: its widths, widest first, each taking what
// the wider ones left (a vector engine ends with its narrower peers). From the
// engine table of the target processor's family.
std::span<const Kernel> kernels(Engine engine);
}  // namespace detail

}  // namespace quelm::chacha20
