#include "wipe/chacha20.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace quelm::chacha20 {
namespace {

std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string out;
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

struct Vector {
    const char* name;
    std::uint8_t key_first, key_last;  // the key is zero apart from these bytes
    std::uint64_t counter;
    const char* block;
};

// Published ChaCha20 test vectors with a zero nonce (RFC 8439 A.1 #1-#4, whose
// zero nonce makes them vectors of the 64-bit-counter variant too).
const Vector VECTORS[] = {
    {"zero key, block 0", 0, 0, 0,
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
     "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    {"zero key, block 1", 0, 0, 1,
     "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
     "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
    {"key ending in 01, block 1", 0, 1, 1,
     "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
     "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
    {"key 00ff..., block 2", 0, 0, 2, nullptr},  // filled below: the key's second byte is ff
};

Key make_key(std::uint8_t first, std::uint8_t last) {
    std::uint8_t bytes[32] = {};
    bytes[0] = first;
    bytes[31] = last;
    return key_from_bytes(bytes);
}

}  // namespace

// An engine reads as its name in the test list and in failures.
void PrintTo(Engine engine, std::ostream* out) { *out << engine_name(engine); }

namespace {

class Published : public ::testing::TestWithParam<Engine> {};

TEST_P(Published, BlocksMatchTheVectors) {
    const Engine engine = GetParam();
    if (!engine_available(engine)) GTEST_SKIP() << engine_name(engine) << " not on this processor";
    for (const Vector& v : VECTORS) {
        if (!v.block) continue;
        // Every engine computes at least its natural width: take the first block of a long run.
        std::vector<std::uint8_t> out(64 * 33);
        generate_with(engine, make_key(v.key_first, v.key_last), v.counter, 33, out.data());
        EXPECT_EQ(hex(out.data(), 64), v.block) << v.name;
    }
    std::uint8_t bytes[32] = {};
    bytes[1] = 0xff;
    std::vector<std::uint8_t> out(64 * 17);
    generate_with(engine, key_from_bytes(bytes), 2, 17, out.data());
    EXPECT_EQ(hex(out.data(), 64),
              "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
              "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096");
    // Block 1 of the zero key also as the second block of a run from 0.
    generate_with(engine, make_key(0, 0), 0, 17, out.data());
    EXPECT_EQ(hex(out.data() + 64, 64), VECTORS[1].block);
}

INSTANTIATE_TEST_SUITE_P(Engines, Published, ::testing::ValuesIn(ALL_ENGINES),
                         [](const auto& info) { return std::string(engine_name(info.param)); });

struct KeystreamRun {
    std::uint64_t counter;
    std::size_t blocks;
};

// Every engine, for runs of every length up to beyond the widest group and
// across the carry of the low counter word, gives the portable function's bytes.
TEST(ChaCha20Engines, SameStreamAsPortable) {
    std::uint8_t key_bytes[32];
    for (int i = 0; i < 32; ++i) key_bytes[i] = std::uint8_t(i * 37 + 11);
    const Key key = key_from_bytes(key_bytes);
    std::vector<KeystreamRun> runs;
    for (std::size_t n = 1; n <= 40; ++n) runs.push_back({0, n});
    for (std::uint64_t c : {std::uint64_t(5), std::uint64_t(0xFFFFFFFF) - 7, std::uint64_t(0xFFFFFFFF),
                            std::uint64_t(0x1FFFFFFFE), ~std::uint64_t(0) - 20})
        for (std::size_t n : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(8), std::size_t(16),
                              std::size_t(31), std::size_t(37)})
            runs.push_back({c, n});

    for (const KeystreamRun& r : runs) {
        std::vector<std::uint8_t> want(r.blocks * 64);
        for (std::size_t b = 0; b < r.blocks; ++b) detail::block_scalar(key, r.counter + b, want.data() + 64 * b);
        for (Engine e : ALL_ENGINES) {
            if (!engine_available(e)) continue;
            std::vector<std::uint8_t> got(r.blocks * 64 + 1, 0xAB);
            generate_with(e, key, r.counter, r.blocks, got.data());
            EXPECT_EQ(got.back(), 0xAB) << engine_name(e) << ": wrote past the end";
            got.pop_back();
            EXPECT_EQ(got, want) << engine_name(e) << " counter " << r.counter << " blocks " << r.blocks;
        }
    }
}

// The program's keystream (generate) comes from the widest engine this
// processor runs, and is the published one.
TEST(ChaCha20Engines, GenerateUsesTheWidestEngineAvailableAndGivesTheVectors) {
    const Engine best = best_engine();
    EXPECT_TRUE(engine_available(best)) << engine_name(best);
    for (Engine wider : ALL_ENGINES) {
        if (wider <= best) continue;
        EXPECT_FALSE(engine_available(wider)) << engine_name(wider) << " runs here, yet " << engine_name(best)
                                              << " was chosen";
    }
    // A run long enough for every engine's width, plus a tail for the single blocks.
    for (const Vector& v : VECTORS) {
        if (!v.block) continue;
        std::vector<std::uint8_t> out(64 * 35);
        generate(make_key(v.key_first, v.key_last), v.counter, 35, out.data());
        EXPECT_EQ(hex(out.data(), 64), v.block) << v.name;
    }
    std::vector<std::uint8_t> out(64 * 35);
    generate(make_key(0, 0), 0, 35, out.data());
    EXPECT_EQ(hex(out.data() + 64, 64), VECTORS[1].block) << "block 1 as the second of a run";
}

}  // namespace
}  // namespace quelm::chacha20
