// The fill of a volume's free space against a volume kept in memory: what it
// writes, when it flushes and lets go, and how each way out ends.
#include "wipe/fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

using End = FillOutcome::End;
using Stop = os::FillWrite::Stop;
template <class T>
using Result = os::Result<T>;

constexpr std::uint64_t BLOCK = 4096;
constexpr std::uint64_t MiB = 1u << 20;

// A volume of `free` bytes handed out in whole blocks. Every write is
// checked against the keystream of TEST_KEY as the fill asks for it; the
// log holds each call in order.
class MemoryVolume final : public os::FillDisk {
public:
    std::uint64_t free = 0;
    std::uint64_t max_file = ~0ull;  // a file's largest size (FAT32: 4 GiB)
    std::uint64_t quota = ~0ull;     // what this user may take in all
    int fail_write_at = -1;          // this write (counted from 0) fails with EIO
    bool fail_flush = false;
    int interrupt_write_at = -1;              // this write comes back interrupted
    std::size_t max_files = ~std::size_t(0);  // the file table has records for this many
    std::uint64_t small_bytes = 0;            // written into files of at most RECORD_FILLER bytes
    std::vector<std::string> log;
    std::vector<std::uint64_t> sizes;  // per file made
    std::vector<bool> open;
    std::uint64_t taken = 0;
    std::uint64_t bad_bytes = 0;  // written bytes that were not the keystream's

    Result<os::VolumeSpace> volume_space(const PathString&) override { return os::VolumeSpace{}; }
    Result<PathString> temp_folder() override { return PathString(); }
    Result<os::FillPlace> open_fill_place(const PathString&, const PathString&) override { return os::FillPlace{}; }
    Result<os::FileHandle> create_fill(const os::FillPlace&, const PathString&) override {
        if (sizes.size() >= max_files)
            return os::OsError{112, os::ErrorKind::Other, "There is not enough space on the disk."};
        log.push_back("create");
        sizes.push_back(0);
        open.push_back(true);
        return os::FileHandle(sizes.size() - 1);
    }
    Result<os::FillWrite> write(os::FileHandle file, const void* data, std::size_t size) override {
        const int index = writes_++;
        const std::uint8_t* expected = twin_.fill(size);
        if (index == interrupt_write_at) return os::OsError::found(os::ErrorKind::Interrupted);
        if (index == fail_write_at) return os::OsError{5, os::ErrorKind::Other, "Input/output error"};
        EXPECT_TRUE(open.at(std::size_t(file))) << "a write into a released file";
        std::uint64_t& at = sizes.at(std::size_t(file));
        if (at >= max_file) return log_stop(Stop::FileTooLarge);
        if (taken >= quota) return log_stop(Stop::Quota);
        // What fits into the file's record takes no block.
        if (at == 0 && size <= RECORD_FILLER) {
            at = size;
            taken += size;
            small_bytes += size;
            if (std::memcmp(data, expected, size) != 0) bad_bytes += size;
            log.push_back("write");
            return os::FillWrite{size, Stop::None};
        }
        // Whole blocks only, from what is free; the file's last block is filled up first.
        const std::uint64_t in_last_block = at % BLOCK == 0 ? 0 : BLOCK - at % BLOCK;
        std::uint64_t room = in_last_block + free / BLOCK * BLOCK;
        room = std::min({room, max_file - at, quota - taken});
        const std::size_t n = std::size_t(std::min<std::uint64_t>(room, size));
        if (n == 0) return log_stop(Stop::Full);
        const std::uint64_t blocks = (at + n + BLOCK - 1) / BLOCK - (at + BLOCK - 1) / BLOCK;
        free -= blocks * BLOCK;
        at += n;
        taken += n;
        if (std::memcmp(data, expected, n) != 0) bad_bytes += n;
        log.push_back("write");
        return os::FillWrite{n, Stop::None};
    }
    void start_writeback(os::FileHandle, std::uint64_t, std::uint64_t) override {}
    void drop_cached(os::FileHandle, std::uint64_t, std::uint64_t) override {}
    Result<void> flush(os::FileHandle file) override {
        log.push_back("flush " + std::to_string(file));
        if (fail_flush) return os::OsError{5, os::ErrorKind::Other, "Input/output error"};
        return os::ok();
    }
    void release(os::FileHandle file) override {
        log.push_back("release " + std::to_string(file));
        EXPECT_TRUE(open.at(std::size_t(file))) << "released twice";
        open.at(std::size_t(file)) = false;
    }
    void close_fill_place(os::FillPlace&) override {}

    bool all_released() const {
        return std::none_of(open.begin(), open.end(), [](bool o) { return o; });
    }
    // The calls after the first refusal of the volume.
    std::vector<std::string> after_full() const {
        auto at = std::find(log.begin(), log.end(), "full");
        return at == log.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, log.end());
    }

private:
    Result<os::FillWrite> log_stop(Stop stop) {
        log.push_back(stop == Stop::Full ? "full" : stop == Stop::Quota ? "quota" : "too large");
        return os::FillWrite{0, stop};
    }
    RandomSource twin_ = RandomSource::with_key(test::TEST_KEY);
    int writes_ = 0;
};

// Counts what it is told; asks for a stop once `stop_after` bytes were written.
class Watcher final : public RunObserver {
public:
    std::uint64_t stop_after = ~0ull;
    std::uint64_t written = 0, expected = 0;
    void started(std::uint64_t, std::uint64_t bytes) override { expected = bytes; }
    void chunk_written(std::uint64_t bytes) override { written += bytes; }
    bool stop_requested() override { return written >= stop_after; }
};

FillOutcome fill(MemoryVolume& volume, Watcher& watcher, std::uint64_t expected = 0, bool records = false) {
    RandomSource random = RandomSource::with_key(test::TEST_KEY);
    os::FillPlace place;
    place.block_size = BLOCK;
    place.fill_records = records;
    return fill_free_space(volume, place, random, watcher, expected);
}

TEST(FillFreeSpace, TakesEveryFreeBlockWithTheKeystreamThenFlushesAndLetsGoAtOnce) {
    MemoryVolume volume;
    // Big extents, then single blocks that only small writes reach, and a rest smaller than a block.
    volume.free = 10 * MiB + 3 * BLOCK + 100;
    Watcher watcher;
    const FillOutcome o = fill(volume, watcher, 10 * MiB);
    EXPECT_EQ(o.end, End::Full);
    EXPECT_EQ(o.overwritten, 10 * MiB + 3 * BLOCK);
    EXPECT_EQ(watcher.written, o.overwritten);
    EXPECT_EQ(watcher.expected, 10 * MiB);
    EXPECT_EQ(volume.free, 100u);
    EXPECT_EQ(volume.bad_bytes, 0u) << "every byte written is the run's keystream";
    EXPECT_EQ(o.files, 1u);
    EXPECT_TRUE(volume.all_released());
    // Once the volume is full only smaller tries, one flush and the release follow.
    std::vector<std::string> tail = volume.after_full();
    tail.erase(
        std::remove_if(tail.begin(), tail.end(), [](const std::string& e) { return e == "write" || e == "full"; }),
        tail.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"flush 0", "release 0"}));
}

TEST(FillFreeSpace, AFileThatCanGrowNoMoreIsFlushedAndTheNextOneTakesTheRest) {
    MemoryVolume volume;
    volume.free = 10 * MiB;
    volume.max_file = 3 * MiB;
    Watcher watcher;
    const FillOutcome o = fill(volume, watcher);
    EXPECT_EQ(o.end, End::Full);
    EXPECT_EQ(o.overwritten, 10 * MiB);
    EXPECT_EQ(o.files, 4u);
    EXPECT_EQ(volume.sizes, (std::vector<std::uint64_t>{3 * MiB, 3 * MiB, 3 * MiB, MiB}));
    EXPECT_TRUE(volume.all_released());
    EXPECT_EQ(volume.bad_bytes, 0u);
}

TEST(FillFreeSpace, OnceTheVolumeIsFullSmallFilesTakeTheFreeRecordsOfTheFileTable) {
    MemoryVolume volume;
    volume.free = 3 * MiB;
    volume.max_files = 250;
    Watcher watcher;
    const FillOutcome o = fill(volume, watcher, 0, /*records=*/true);
    EXPECT_EQ(o.end, End::Full);
    EXPECT_EQ(o.records, 249u) << "every record the table could give but the big fill's own";
    EXPECT_EQ(o.files, 250u);
    EXPECT_EQ(volume.small_bytes, 249u * RECORD_FILLER);
    EXPECT_EQ(o.overwritten, 3 * MiB + 249u * RECORD_FILLER);
    EXPECT_EQ(volume.bad_bytes, 0u);
    EXPECT_TRUE(volume.all_released());
    // Every one flushed before any is let go.
    const auto first_release = std::find_if(volume.log.begin(), volume.log.end(),
                                            [](const std::string& e) { return e.starts_with("release"); });
    EXPECT_EQ(
        std::count_if(volume.log.begin(), first_release, [](const std::string& e) { return e.starts_with("flush"); }),
        250);

    // A stop among the records lets go of every file at once.
    MemoryVolume stopped;
    stopped.free = 3 * MiB;
    Watcher early;
    early.stop_after = 3 * MiB + 10 * RECORD_FILLER;
    const FillOutcome s = fill(stopped, early, 0, /*records=*/true);
    EXPECT_EQ(s.end, End::Stopped);
    EXPECT_EQ(s.records, 10u);
    EXPECT_TRUE(stopped.all_released());

    // Without the records asked for (every system but NTFS), none are made.
    MemoryVolume plain;
    plain.free = 3 * MiB;
    Watcher w;
    EXPECT_EQ(fill(plain, w).records, 0u);
    EXPECT_EQ(plain.sizes.size(), 1u);
}

TEST(FillFreeSpace, EveryWayOutLetsGoOfEveryFile) {
    struct Row {
        const char* name;
        void (*set)(MemoryVolume&, Watcher&);
        End end;
        std::uint64_t overwritten;  // counted only once flushed
        bool error;
    };
    const Row rows[] = {
        {"stop", [](MemoryVolume&, Watcher& w) { w.stop_after = 5 * MiB; }, End::Stopped, 0, false},
        {"stop after a flush", [](MemoryVolume&, Watcher& w) { w.stop_after = 70 * MiB; }, End::Stopped, 40 * MiB,
         false},
        {"write fails", [](MemoryVolume& v, Watcher&) { v.fail_write_at = 3; }, End::Failed, 0, true},
        {"flush fails", [](MemoryVolume& v, Watcher&) { v.fail_flush = true; }, End::Failed, 0, true},
        {"quota", [](MemoryVolume& v, Watcher&) { v.quota = 7 * MiB + 10; }, End::Quota, 7 * MiB + 10, false},
        {"interrupted write", [](MemoryVolume& v, Watcher&) { v.interrupt_write_at = 2; }, End::Full, 72 * MiB, false},
    };
    for (const Row& row : rows) {
        MemoryVolume volume;
        volume.free = 72 * MiB;
        volume.max_file = 40 * MiB;
        Watcher watcher;
        row.set(volume, watcher);
        const FillOutcome o = fill(volume, watcher);
        EXPECT_EQ(o.end, row.end) << row.name;
        EXPECT_EQ(o.overwritten, row.overwritten) << row.name;
        EXPECT_EQ(o.error.has_value(), row.error) << row.name;
        EXPECT_EQ(o.files, volume.sizes.size()) << row.name;
        EXPECT_TRUE(volume.all_released()) << row.name;
        // A stop lets go at once: no flush after it is seen.
        if (row.end == End::Stopped) {
            EXPECT_NE(volume.log.back().find("release"), std::string::npos) << row.name;
            EXPECT_EQ(std::count(volume.log.begin(), volume.log.end(), "flush 0"), row.overwritten == 0 ? 0 : 1)
                << row.name;
        }
    }
}

}  // namespace
}  // namespace quelm
