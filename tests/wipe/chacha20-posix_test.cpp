// The keystream against libsodium's crypto_stream_chacha20 (the same 64-bit
// nonce variant), for random keys, lengths and starting blocks.
#include "wipe/chacha20.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <vector>

namespace quelm::chacha20 {
namespace {

TEST(ChaCha20Sodium, RandomKeysAndLengths) {
    // sodium_init returns 1 when already initialised, so only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    // The fixed seed makes a failing round repeat with the same key, length and counter.
    std::mt19937_64 rng(20261214);
    for (int round = 0; round < 200; ++round) {
        std::uint8_t key[32];
        for (auto& b : key) b = std::uint8_t(rng());
        // From 1 to 70 blocks; beyond 40, a start within 39 of 0xFFFFFFFF must cross the carry.
        const std::size_t blocks = 1 + rng() % 70;
        // Low counter words near the carry now and then.
        std::uint64_t counter = rng() % 3 == 0 ? 0xFFFFFFFFull - rng() % 40 : rng() % 100000;
        const std::uint8_t nonce[8] = {};
        std::vector<std::uint8_t> zeros(blocks * 64), want(blocks * 64);
        // XORing zeros leaves the bare keystream, and the _ic form accepts a starting block.
        crypto_stream_chacha20_xor_ic(want.data(), zeros.data(), zeros.size(), nonce, counter, key);
        for (Engine e : ALL_ENGINES) {
            if (!engine_available(e)) continue;
            std::vector<std::uint8_t> got(blocks * 64);
            generate_with(e, key_from_bytes(key), counter, blocks, got.data());
            ASSERT_EQ(got, want) << engine_name(e) << " round " << round;
        }
    }
}

TEST(ChaCha20Sodium, StreamFromZero) {
    ASSERT_GE(sodium_init(), 0);
    std::uint8_t key[32];
    randombytes_buf(key, sizeof key);
    const std::uint8_t nonce[8] = {};
    std::vector<std::uint8_t> want(64 * 1000), got(64 * 1000);
    // This call always starts at block 0, hence the 0 passed to generate; 1000 blocks of 64 bytes
    // fill both buffers.
    crypto_stream_chacha20(want.data(), want.size(), nonce, key);
    generate(key_from_bytes(key), 0, 1000, got.data());
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quelm::chacha20
