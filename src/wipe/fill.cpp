#include "wipe/fill.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quelm {
namespace {

// Written data goes to the disk this often, so that the last flush, after
// which the volume is full, takes only the moments since.
constexpr std::uint64_t FLUSH_EVERY = 64ull << 20;
// How far behind the writing the cache lets go of written chunks.
constexpr std::uint64_t CACHE_LAG = 8 * CHUNK_SIZE;
// A refused piece is tried again this many times smaller, down to one block.
constexpr std::size_t SHRINK = 8;

// The fill files of one run, each released on every way out.
class FillFiles {
public:
    FillFiles(os::FillDisk& disk, const os::FillPlace& place) : disk_(disk), place_(place) {}
    ~FillFiles() { release_all(); }
    FillFiles(const FillFiles&) = delete;
    FillFiles& operator=(const FillFiles&) = delete;

    os::Result<os::FileHandle> add() {
        os::Result<os::FileHandle> made =
            disk_.create_fill(place_, os::from_utf8("fill-" + std::to_string(open_.size())));
        if (made) open_.push_back(*made);
        return made;
    }
    // Flushes every file; the first failure is kept and the rest are flushed all the same.
    os::Result<void> flush_all() {
        os::Result<void> first = os::ok();
        for (os::FileHandle file : open_) {
            os::Result<void> r = disk_.flush(file);
            if (!r && first) first = r;
        }
        return first;
    }
    void release_all() {
        for (os::FileHandle file : open_) disk_.release(file);
        open_.clear();
    }
    std::uint64_t count() const { return open_.size(); }

private:
    os::FillDisk& disk_;
    const os::FillPlace& place_;
    std::vector<os::FileHandle> open_;
};

}  // namespace

FillOutcome fill_free_space(os::FillDisk& disk, const os::FillPlace& place, RandomSource& random, RunObserver& observer,
                            std::uint64_t expected) {
    FillOutcome outcome;
    observer.started(1, expected);
    FillFiles files(disk, place);
    const auto failed = [&](os::OsError error) {
        // The flushed bytes count; the volume is given back before anything is said.
        outcome.files = files.count();
        files.release_all();
        outcome.end = FillOutcome::End::Failed;
        outcome.error = std::move(error);
        return outcome;
    };
    os::Result<os::FileHandle> made = files.add();
    if (!made) return failed(made.error());
    os::FileHandle file = *made;

    const std::size_t block = std::size_t(std::clamp<std::uint64_t>(place.block_size, 512, CHUNK_SIZE));
    std::size_t piece = CHUNK_SIZE;
    std::uint64_t offset = 0;   // in the current file
    std::uint64_t written = 0;  // in all files
    std::uint64_t unflushed = 0;
    random.expect_fill(piece);
    for (;;) {
        if (observer.stop_requested()) {
            outcome.files = files.count();
            files.release_all();
            outcome.end = FillOutcome::End::Stopped;
            return outcome;
        }
        const std::uint8_t* data = random.fill(piece);
        random.expect_fill(piece);
        os::Result<os::FillWrite> wrote = disk.write(file, data, piece);
        if (!wrote) {
            if (wrote.error().kind == os::ErrorKind::Interrupted) continue;
            return failed(wrote.error());
        }
        if (wrote->written != 0) {
            observer.chunk_written(wrote->written);
            if (piece == CHUNK_SIZE) {
                disk.start_writeback(file, offset, wrote->written);
                if (offset >= CACHE_LAG) disk.drop_cached(file, offset - CACHE_LAG, CHUNK_SIZE);
            }
            offset += wrote->written;
            written += wrote->written;
            unflushed += wrote->written;
        }
        if (unflushed >= FLUSH_EVERY) {
            if (auto r = disk.flush(file); !r) return failed(r.error());
            outcome.overwritten = written;
            unflushed = 0;
        }
        using Stop = os::FillWrite::Stop;
        if (wrote->stop == Stop::None) continue;
        if (wrote->stop == Stop::Quota) {
            outcome.end = FillOutcome::End::Quota;
            break;
        }
        if (wrote->stop == Stop::FileTooLarge) {
            // What this file holds goes to the disk now; the next one takes the rest.
            if (auto r = disk.flush(file); !r) return failed(r.error());
            outcome.overwritten = written;
            unflushed = 0;
            made = files.add();
            if (!made) return failed(made.error());
            file = *made;
            offset = 0;
            continue;
        }
        // Full: the small pieces between the big ones are taken with smaller writes.
        if (piece <= block) {
            outcome.end = FillOutcome::End::Full;
            break;
        }
        piece = std::max(block, piece / SHRINK);
    }
    if (outcome.end == FillOutcome::End::Full && place.fill_records) {
        // A record the file table cannot give ends this step, whatever the reason.
        while (outcome.records < MAX_RECORDS) {
            if (observer.stop_requested()) {
                outcome.files = files.count();
                files.release_all();
                outcome.end = FillOutcome::End::Stopped;
                return outcome;
            }
            made = files.add();
            if (!made) break;
            os::Result<os::FillWrite> wrote = disk.write(*made, random.fill(RECORD_FILLER), RECORD_FILLER);
            if (!wrote || wrote->written == 0) break;
            observer.chunk_written(wrote->written);
            written += wrote->written;
            ++outcome.records;
        }
    }
    // Full for as long as this flush takes, and not a moment after it.
    os::Result<void> flushed = files.flush_all();
    outcome.files = files.count();
    files.release_all();
    if (!flushed) {
        outcome.end = FillOutcome::End::Failed;
        outcome.error = flushed.error();
        return outcome;
    }
    outcome.overwritten = written;
    return outcome;
}

}  // namespace quelm
