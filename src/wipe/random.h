#pragma once
// The run's random data: one ChaCha20 keystream keyed by the operating system,
// read as 32-bit words, for file contents and random names alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lang/reason.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/result.h"
#include "wipe/chacha20.h"

namespace quelm {

inline constexpr std::size_t CHUNK_SIZE = 1048576;
inline constexpr int RENAME_COUNT = 3;
inline constexpr std::string_view NAME_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

class KeystreamPipeline;

class RandomSource {
public:
    // The key from `entropy` (the operating system's random source); on
    // failure ReasonKind::NoRandomSource with the system's error.
    static os::Result<RandomSource, Reason> create(os::EntropySource& entropy);
    // A source over a known key (tests and benchmarks).
    static RandomSource with_key(const std::uint8_t key[32]);

    RandomSource(RandomSource&&) noexcept;
    RandomSource& operator=(RandomSource&&) noexcept;
    ~RandomSource();

    // The next n bytes (1 <= n <= CHUNK_SIZE), valid until the next call on this source.
    const std::uint8_t* fill(std::size_t n);
    std::uint32_t next_u32();

    // Announces that the next call will be fill(n): a pipeline, when attached,
    // makes those bytes on its own thread meanwhile. Changes nothing that is read.
    void expect_fill(std::size_t n);
    // Lets `pipeline` (owned by the run, outliving this source's use of it) work ahead.
    void attach(KeystreamPipeline* pipeline) { pipeline_ = pipeline; }

    // Position in the keystream, in words consumed so far.
    std::uint64_t words_consumed() const;
    // The `n` keystream bytes from byte `first` on (1 <= n <= CHUNK_SIZE),
    // made again into `room` (n + 2 * chacha20::BLOCK_BYTES bytes) or taken
    // from the pipeline; valid until the next call on this source. Leaves the
    // position alone.
    const std::uint8_t* regenerate(std::uint64_t first, std::size_t n, std::uint8_t* room);
    // Announces that the next call will be regenerate(first, n): a pipeline,
    // when attached, makes those bytes meanwhile (a read-back waits for the disk).
    void expect_regenerate(std::uint64_t first, std::size_t n);
    std::uint64_t block_counter() const { return counter_; }

private:
    explicit RandomSource(const chacha20::Key& key);
    void refill();
    // Puts the word buffer and read position where the word-by-word rule leaves
    // them after `words` words in total.
    void seek_words(std::uint64_t words);

    chacha20::Key key_;
    std::uint64_t counter_ = 0;  // blocks produced so far (the word buffer holds the last four)
    alignas(64) std::uint32_t buffer_[64] = {};
    unsigned pos_ = 64;
    std::unique_ptr<std::uint8_t[]> scratch_;
    KeystreamPipeline* pipeline_ = nullptr;
};

// A second thread that makes announced keystream ranges ahead of time, into
// two buffers allocated once. Owned by a run; the thread starts on first use.
class KeystreamPipeline {
public:
    KeystreamPipeline();
    ~KeystreamPipeline();
    KeystreamPipeline(const KeystreamPipeline&) = delete;
    KeystreamPipeline& operator=(const KeystreamPipeline&) = delete;

    // Starts making `n` bytes of the keystream from word `first_word` on.
    void request(const chacha20::Key& key, std::uint64_t first_word, std::size_t n);
    // The bytes of a matching request (waiting for them), or nullptr if the
    // last request was for another range. Either way the request is used up.
    const std::uint8_t* take(std::uint64_t first_word, std::size_t n);
    // How many takes were served from a matching request (tests).
    std::uint64_t served() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Length of the random names replacing the final name of `path`.
std::size_t random_name_length(os::PathView path);
// `length` characters of NAME_ALPHABET drawn from `source`.
os::PathString random_name(RandomSource& source, std::size_t length);

}  // namespace quelm
