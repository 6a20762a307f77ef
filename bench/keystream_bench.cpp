// Keystream throughput: RandomSource fills of 1 MiB chunks (each engine) vs
// libsodium's crypto_stream_chacha20 over the same chunks.
#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "wipe/chacha20.h"
#include "wipe/random.h"

using namespace quelm;

namespace {

// A power of two, so both passes in gbps(), an eighth and the whole, divide evenly into 1 MiB
// chunks: 128 and 1024 of them.
constexpr std::size_t TOTAL = std::size_t(1) << 30;  // 1 GiB per measurement

// Sums the CPU time of the process's threads; the value means something only as a difference
// between two calls.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Bytes per second of CPU time, as `openssl speed` counts (the machine is shared).
template <class F>
double gbps(F&& body) {
    // This untimed pass keeps first-use costs, such as page faults on fresh buffers, out of the
    // figure. The body therefore runs twice and must set up its own state each time.
    body(TOTAL / 8);  // warm up
    const double t0 = cpu_seconds();
    body(TOTAL);
    // Decimal gigabytes: 1 GiB in 0.5 s of CPU time gives 2.15.
    return double(TOTAL) / (cpu_seconds() - t0) / 1e9;
}

}  // namespace

int main() {
    if (sodium_init() < 0) return 1;
    std::uint8_t key[32];
    randombytes_buf(key, sizeof key);
    // Each chunk folds one byte into this volatile, so the compiler has to keep a use of the
    // generated output.
    volatile std::uint8_t sink = 0;

    const double ours = gbps([&](std::size_t total) {
        RandomSource s = RandomSource::with_key(key);
        for (std::size_t done = 0; done < total; done += CHUNK_SIZE) sink = sink ^ s.fill(CHUNK_SIZE)[7];
    });
    std::printf("quelm RandomSource::fill(1 MiB), %-7s %6.2f GB/s\n", chacha20::engine_name(chacha20::best_engine()),
                ours);

    const chacha20::Key k = chacha20::key_from_bytes(key);
    std::vector<std::uint8_t> buf(CHUNK_SIZE);
    for (chacha20::Engine e : chacha20::ALL_ENGINES) {
        if (!chacha20::engine_available(e)) continue;
        const double r = gbps([&](std::size_t total) {
            std::uint64_t counter = 0;
            // The counter moves in 64-byte blocks, so a 1 MiB chunk advances it by 16384 and the
            // next chunk continues the stream without overlap.
            for (std::size_t done = 0; done < total; done += CHUNK_SIZE, counter += CHUNK_SIZE / 64) {
                chacha20::generate_with(e, k, counter, CHUNK_SIZE / 64, buf.data());
                sink = sink ^ buf[7];
            }
        });
        std::printf("quelm engine %-7s (1 MiB runs)        %6.2f GB/s\n", chacha20::engine_name(e), r);
    }

    const std::uint8_t nonce[8] = {};
    const double sodium = gbps([&](std::size_t total) {
        std::uint64_t counter = 0;
        for (std::size_t done = 0; done < total; done += CHUNK_SIZE, counter += CHUNK_SIZE / 64) {
            // The _xor_ic form continues the counter, as a stream over chunks must.
            std::fill(buf.begin(), buf.end(), 0);
            // XOR onto zeros leaves the bare keystream. The buffer still holds the previous chunk,
            // so it is cleared every time, and that clearing is part of the measured time.
            crypto_stream_chacha20_xor_ic(buf.data(), buf.data(), buf.size(), nonce, counter, key);
            sink = sink ^ buf[7];
        }
    });
    const double sodium_plain = gbps([&](std::size_t total) {
        // This call takes no counter, so every chunk repeats the stream from its start; the amount
        // of work per chunk stays the same.
        for (std::size_t done = 0; done < total; done += CHUNK_SIZE) {
            crypto_stream_chacha20(buf.data(), buf.size(), nonce, key);
            sink = sink ^ buf[7];
        }
    });
    std::printf("libsodium %s crypto_stream_chacha20 (1 MiB) %6.2f GB/s  (xor_ic over zeros %6.2f GB/s)\n",
                sodium_version_string(), sodium_plain, sodium);
    std::printf("ratio quelm / libsodium: %.2fx\n", ours / sodium_plain);
    std::printf("QUELM_GBPS=%.3f\n", ours);
    return 0;
}
