// The run's keystream as words, random names, and the thread that works ahead.
#include "wipe/random.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/fs.h"

namespace quelm {

static_assert(std::endian::native == std::endian::little, "keystream words are read in place as little-endian");

namespace {
constexpr std::size_t GROUP_WORDS = 64;  // four blocks: one refill of the word buffer
}  // namespace

os::Result<RandomSource, Reason> RandomSource::create(os::EntropySource& entropy) {
    std::uint8_t key[32];
    os::Result<void> got = entropy.random_bytes(key, sizeof key);
    if (!got) return Reason::of(ReasonKind::NoRandomSource, got.error());
    RandomSource source(chacha20::key_from_bytes(key));
    std::memset(key, 0, sizeof key);
    return source;
}

RandomSource RandomSource::with_key(const std::uint8_t key[32]) { return RandomSource(chacha20::key_from_bytes(key)); }

RandomSource::RandomSource(const chacha20::Key& key)
    : key_(key), scratch_(std::make_unique<std::uint8_t[]>(CHUNK_SIZE)) {}
RandomSource::RandomSource(RandomSource&&) noexcept = default;
RandomSource& RandomSource::operator=(RandomSource&&) noexcept = default;
RandomSource::~RandomSource() = default;

void RandomSource::refill() {
    chacha20::generate(key_, counter_, 4, reinterpret_cast<std::uint8_t*>(buffer_));
    counter_ += 4;
    pos_ = 0;
}

std::uint32_t RandomSource::next_u32() {
    if (pos_ == 64) refill();
    return buffer_[pos_++];
}

std::uint64_t RandomSource::words_consumed() const { return pos_ == 64 ? counter_ * 16 : (counter_ - 4) * 16 + pos_; }

void RandomSource::expect_regenerate(std::uint64_t first, std::size_t n) {
    if (pipeline_ && n > 0 && first % 4 == 0) pipeline_->request(key_, first / 4, n);
}

const std::uint8_t* RandomSource::regenerate(std::uint64_t first, std::size_t n, std::uint8_t* room) {
    if (pipeline_ && first % 4 == 0)
        if (const std::uint8_t* ready = pipeline_->take(first / 4, n)) return ready;
    const std::uint64_t block = first / chacha20::BLOCK_BYTES;
    const std::size_t skip = std::size_t(first % chacha20::BLOCK_BYTES);
    const std::size_t blocks = (skip + n + chacha20::BLOCK_BYTES - 1) / chacha20::BLOCK_BYTES;
    chacha20::generate(key_, block, blocks, room);
    return room + skip;
}

void RandomSource::seek_words(std::uint64_t words) {
    if (words % GROUP_WORDS == 0) {
        counter_ = words / 16;
        pos_ = 64;
    } else {
        counter_ = words / GROUP_WORDS * 4;
        refill();
        pos_ = unsigned(words % GROUP_WORDS);
    }
}

void RandomSource::expect_fill(std::size_t n) {
    if (pipeline_ && n > 0) pipeline_->request(key_, words_consumed(), n);
}

const std::uint8_t* RandomSource::fill(std::size_t n) {
    const std::size_t full = n / 4, rest = n % 4;
    if (pipeline_) {
        const std::uint64_t first = words_consumed();
        if (const std::uint8_t* ready = pipeline_->take(first, n)) {
            seek_words(first + full + (rest ? 1 : 0));
            return ready;
        }
    }
    std::uint8_t* out = scratch_.get();
    std::size_t done = 0;  // whole words written to out
    if (pos_ < 64) {
        const std::size_t h = std::min<std::size_t>(64 - pos_, full);
        std::memcpy(out, buffer_ + pos_, 4 * h);
        pos_ += unsigned(h);
        done = h;
    }
    // Whole refills' worth go straight into the scratch buffer: the same words
    // the word buffer would have passed through, in the same order.
    if (const std::size_t groups = (full - done) / GROUP_WORDS; groups > 0) {
        chacha20::generate(key_, counter_, 4 * groups, out + 4 * done);
        counter_ += 4 * groups;
        done += groups * GROUP_WORDS;
    }
    while (done < full) {
        if (pos_ == 64) refill();
        const std::size_t t = std::min<std::size_t>(64 - pos_, full - done);
        std::memcpy(out + 4 * done, buffer_ + pos_, 4 * t);
        pos_ += unsigned(t);
        done += t;
    }
    if (rest) {
        const std::uint32_t w = next_u32();  // the whole word counts as consumed
        std::memcpy(out + 4 * full, &w, rest);
    }
    return out;
}

// ---------------------------------------------------------------------------

struct KeystreamPipeline::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool stop = false;
    bool no_thread = false;  // the thread could not be started; requests are dropped
    // The request: made by the thread when `pending`, ready when `done`.
    bool active = false, pending = false, done = false;
    chacha20::Key key{};
    std::uint64_t first_word = 0;
    std::size_t bytes = 0;
    int target = 0;  // buffer the request is made into
    int held = -1;   // buffer the last take handed out (still being read)
    std::uint64_t served = 0;
    std::unique_ptr<std::uint8_t[]> buffers[2];

    // Room for a range that starts inside a block: CHUNK_SIZE plus one block either side.
    static constexpr std::size_t BUFFER_BYTES = CHUNK_SIZE + 2 * chacha20::BLOCK_BYTES;

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || pending; });
            if (stop) return;
            const chacha20::Key k = key;
            const std::uint64_t first_block = first_word / 16;
            const std::uint64_t end_block = (first_word + (bytes + 3) / 4 + 15) / 16;
            std::uint8_t* out = buffers[target].get();
            lock.unlock();
            chacha20::generate(k, first_block, std::size_t(end_block - first_block), out);
            lock.lock();
            pending = false;
            done = true;
            changed.notify_all();
        }
    }
};

KeystreamPipeline::KeystreamPipeline() : state_(std::make_unique<State>()) {
    for (auto& b : state_->buffers) b = std::make_unique<std::uint8_t[]>(State::BUFFER_BYTES);
}

KeystreamPipeline::~KeystreamPipeline() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->changed.notify_all();
    if (state_->thread.joinable()) state_->thread.join();
}

void KeystreamPipeline::request(const chacha20::Key& key, std::uint64_t first_word, std::size_t n) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.no_thread) return;
    if (!s.thread.joinable()) {
        try {
            s.thread = std::thread([&s] { s.work(); });
        } catch (const std::system_error&) {
            // No second thread to be had: the source makes every byte on the run's own thread.
            s.no_thread = true;
            return;
        }
    }
    // A request nobody took may still be in the making: let it finish first.
    s.changed.wait(lock, [&] { return !s.pending; });
    s.key = key;
    s.first_word = first_word;
    s.bytes = std::min(n, CHUNK_SIZE);
    s.target = s.held == 0 ? 1 : 0;
    s.active = s.pending = true;
    s.done = false;
    s.changed.notify_all();
}

const std::uint8_t* KeystreamPipeline::take(std::uint64_t first_word, std::size_t n) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!s.active) return nullptr;
    s.changed.wait(lock, [&] { return s.done; });
    s.active = false;
    if (s.first_word != first_word || s.bytes != n) return nullptr;
    s.held = s.target;
    ++s.served;
    return s.buffers[s.target].get() + (first_word % 16) * 4;
}

std::uint64_t KeystreamPipeline::served() const {
    std::lock_guard lock(state_->mutex);
    return state_->served;
}

// ---------------------------------------------------------------------------

std::size_t random_name_length(os::PathView path) {
    std::optional<os::PathString> name = os::final_name(path);
    if (!name) return 12;
    std::size_t bytes;
    if constexpr (sizeof(os::PathChar) == 1)
        bytes = name->size();  // POSIX names are bytes already
    else
        bytes = os::to_utf8(*name).size();  // an unpaired surrogate becomes U+FFFD: 3 bytes
    return std::clamp<std::size_t>(bytes, 8, 64);
}

os::PathString random_name(RandomSource& source, std::size_t length) {
    os::PathString name(length, os::PathChar('a'));
    for (auto& c : name) c = os::PathChar(NAME_ALPHABET[source.next_u32() % NAME_ALPHABET.size()]);
    return name;
}

}  // namespace quelm
