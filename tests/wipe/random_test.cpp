/*
 * Checks the random source against a reference keystream that the scalar ChaCha20 block function
 * makes from one fixed key, so each expected byte can be computed apart from the source under
 * test. Scripts of mixed requests are turned into expected bytes, then replayed on a plain source
 * and on one with a pipeline that makes fills ahead; both must give the same bytes and stop at the
 * same position. Further tests cover the failure texts of the system source and the length and
 * characters of random names.
 */
#include "wipe/random.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "wipe/chacha20.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

using test::TEST_KEY;

// The keystream words of TEST_KEY, straight from the block function.
std::vector<std::uint32_t> stream_words(std::size_t n) {
    // A block is 16 words, so the count is rounded up to whole blocks: 1 gives 16 and 17 gives 32.
    // Callers may therefore get more words than they asked for, never fewer.
    std::vector<std::uint32_t> w((n + 15) / 16 * 16);
    chacha20::generate_with(chacha20::Engine::Scalar, chacha20::key_from_bytes(TEST_KEY), 0, w.size() / 16,
                            reinterpret_cast<std::uint8_t*>(w.data()));
    return w;
}

// The counter is still 0 after creation because no keystream is made until the first word is asked
// for. That word then moves it by a whole refill, 4 blocks or 64 words, though only one word is
// used.
TEST(RandomSource, FirstWordIsBlockZeroOfTheSystemKey) {
    test::SeamFs seam;
    auto created = RandomSource::create(seam);
    ASSERT_TRUE(created.ok()) << describe(created.error());
    RandomSource& source = *created;
    EXPECT_EQ(source.block_counter(), 0u);
    EXPECT_EQ(source.next_u32(), stream_words(1)[0]);
    EXPECT_EQ(source.block_counter(), 4u);  // four blocks per refill
}

TEST(RandomSource, FailedSystemSourceGivesItsText) {
    struct Row {
        const char* name;
        os::OsError failure;
        std::string text;
    };
    const Row rows[] = {
        // As the POSIX backend reports a refused getrandom: the code is kept, the kind tells.
        {"refused system call", os::OsError{5, os::ErrorKind::Unexpected, "Input/output error"},
         "Zufallsquelle: unexpected situation"},
        // As the Windows backend reports a failed ProcessPrng.
        {"refusal without a reason", os::OsError::found(os::ErrorKind::Unexpected),
         "Zufallsquelle: unexpected situation"},
        {"any other failure in the system's words", os::OsError{5, os::ErrorKind::Other, "Input/output error"},
         "Zufallsquelle: Input/output error (os error 5)"},
    };
    // An Unexpected failure gets the interface's own words even when a code and a system text come
    // with it; the Other kind keeps the system's text and adds the code.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::SeamFs seam;
        seam.random_down = true;
        seam.random_failure = row.failure;
        auto created = RandomSource::create(seam);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().kind, ReasonKind::NoRandomSource);
        EXPECT_EQ(describe(created.error()), row.text);
    }
}

// Five bytes take ceil(5/4) = 2 words. The three unused bytes of the second word are dropped, so
// the next request starts at w[2] and not inside w[1].
TEST(RandomSource, FillOfFiveConsumesTwoWords) {
    const auto w = stream_words(3);
    RandomSource s = RandomSource::with_key(TEST_KEY);
    const std::uint8_t* p = s.fill(5);
    std::uint8_t want[5];
    std::memcpy(want, &w[0], 4);
    want[4] = std::uint8_t(w[1]);  // the low byte of the second word
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 5), std::vector<std::uint8_t>(want, want + 5));
    EXPECT_EQ(s.next_u32(), w[2]);
}

// A sequence of requests: a fill of n bytes (n > 0) or, for 0, one word.
struct Script {
    const char* name;
    std::vector<std::size_t> requests;
};

// The sizes sit around word and refill borders. In "across refills", 250 bytes take 63 words and
// the next 6 bytes take two, words 63 and 64, so that fill straddles the end of the first 64-word
// refill.
const Script SCRIPTS[] = {
    {"words then a chunk", {0, 0, 0, CHUNK_SIZE, 0}},
    {"partial words", {1, 2, 3, 5, 7, 0, 255, 257}},
    {"across refills", {250, 6, 0, 1024, 1023, 0, 4097}},
    {"chunk, odd tail, names", {CHUNK_SIZE, 1, 0, 0, 0, 0, 0, 0, 0, 0, CHUNK_SIZE - 3, CHUNK_SIZE}},
    {"odd head before a chunk", {13, CHUNK_SIZE, 0, CHUNK_SIZE - 1, CHUNK_SIZE}},
    {"exact groups", {256, 256 * 5, 0, 512 * 1024, 0}},
};

// What the word-by-word rule gives: each fill takes ceil(n/4) words, the last possibly cut.
std::vector<std::uint8_t> expected_bytes(const Script& script) {
    std::size_t words = 0;
    // Sizes the reference stream before any byte is copied. "partial words" needs
    // 1+1+1+2+2+1+64+65 = 137 words, although its fills add up to only 530 bytes.
    for (std::size_t r : script.requests) words += r ? (r + 3) / 4 : 1;
    const auto w = stream_words(words);
    std::vector<std::uint8_t> out;
    std::size_t k = 0;
    for (std::size_t r : script.requests) {
        if (r == 0) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(&w[k++]);
            out.insert(out.end(), b, b + 4);
            continue;
        }
        // Only r bytes are copied, but k moves on by whole words, which skips the rest of a cut
        // word just as the source must.
        const auto* b = reinterpret_cast<const std::uint8_t*>(&w[k]);
        out.insert(out.end(), b, b + r);
        k += (r + 3) / 4;
    }
    return out;
}

std::vector<std::uint8_t> replay(const Script& script, RandomSource& s, bool announce) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < script.requests.size(); ++i) {
        const std::size_t r = script.requests[i];
        if (r == 0) {
            const std::uint32_t v = s.next_u32();
            const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
            out.insert(out.end(), b, b + 4);
        } else {
            const std::uint8_t* p = s.fill(r);
            // Announce the next request, right or wrong: a wrong guess must change nothing.
            if (announce && i + 1 < script.requests.size())
                s.expect_fill(script.requests[i + 1] ? script.requests[i + 1] : 8);
            // The bytes are copied only after the announcement, so expect_fill must leave the
            // memory behind p unchanged.
            out.insert(out.end(), p, p + r);
        }
    }
    return out;
}

// A row reads as its name in the test list and in failures.
void PrintTo(const Script& row, std::ostream* out) { *out << row.name; }

class FillRule : public ::testing::TestWithParam<Script> {};

TEST_P(FillRule, ConsumesExactlyTheWordsOfTheWordByWordRule) {
    const Script& script = GetParam();
    const auto want = expected_bytes(script);
    RandomSource plain = RandomSource::with_key(TEST_KEY);
    EXPECT_EQ(replay(script, plain, /*announce=*/false), want);

    // Declared before the source that is given its address, so it is destroyed after that source.
    KeystreamPipeline pipeline;
    RandomSource ahead = RandomSource::with_key(TEST_KEY);
    ahead.attach(&pipeline);
    EXPECT_EQ(replay(script, ahead, /*announce=*/true), want);
    // Equal bytes alone would not show where the source stopped; a wrong guess must not move the
    // word or block count either.
    EXPECT_EQ(ahead.words_consumed(), plain.words_consumed());
    EXPECT_EQ(ahead.block_counter(), plain.block_counter());
    EXPECT_EQ(ahead.next_u32(), plain.next_u32());
    // Scripts with a fill right after a fill had at least one made ahead.
    bool back_to_back = false;
    // Only "words then a chunk" has no such pair: its one fill is followed by a single word,
    // announced as a fill of 8, and that wrong guess must not count as served.
    for (std::size_t i = 0; i + 1 < script.requests.size(); ++i)
        back_to_back |= script.requests[i] != 0 && script.requests[i + 1] != 0;
    EXPECT_EQ(pipeline.served() > 0, back_to_back);
}

// GoogleTest rejects spaces and punctuation in these names, so "exact groups" becomes
// "exact_groups". The cast matters because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Scripts, FillRule, ::testing::ValuesIn(SCRIPTS), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

struct NameCase {
    const char* name;
    std::string utf8_path;
    std::size_t length;
};

TEST(RandomNameLength, Table) {
    const std::string dir = std::string(1, char(os::SEPARATOR)) + "dir" + char(os::SEPARATOR);
    // The length follows the old name's UTF-8 bytes, held between 8 and 64: three umlauts of 2
    // bytes plus "abcd" give 10. A path without a final name gets 12.
    const NameCase cases[] = {
        {"5 bytes", dir + "a.txt", 8},
        {"8 bytes", dir + "abcd.txt", 8},
        {"15 bytes", dir + "fifteen_bytes.x", 15},
        {"64 bytes", dir + std::string(64, 'n'), 64},
        {"100 bytes", dir + std::string(100, 'n'), 64},
        {"3 umlauts in 7 characters",
         dir + "\xc3\xa4\xc3\xb6\xc3\xbc"
               "abcd",
         10},
        {"no final name", dir + "..", 12},
    };
    for (const NameCase& c : cases) EXPECT_EQ(random_name_length(os::from_utf8(c.utf8_path)), c.length) << c.name;
}

// Each character uses up one whole word, reduced modulo 36: a word of 37 picks the character at
// index 1.
TEST(RandomName, AlphabetOnlyExactLengthFromTheWords) {
    RandomSource s = RandomSource::with_key(TEST_KEY);
    const auto w = stream_words(8 + 64);
    const os::PathString eight = random_name(s, 8);
    ASSERT_EQ(eight.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(eight[i], os::PathChar(NAME_ALPHABET[w[i] % 36]));
    for (std::size_t len : {std::size_t(12), std::size_t(64)}) {
        const os::PathString n = random_name(s, len);
        EXPECT_EQ(n.size(), len);
        for (os::PathChar c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << int(c);
    }
    // Ties the 36 used above to the alphabet, 26 letters and 10 digits.
    EXPECT_EQ(NAME_ALPHABET.size(), 36u);
}

}  // namespace
}  // namespace quelm
