// Reading an overwrite back: the old places on the device where they can be
// read, else the file past the cache, chunk by chunk against the keystream.
#include "wipe/verify.h"

#include <algorithm>
#include <cstring>

#include "wipe/chacha20.h"

namespace quelm {
namespace {

constexpr std::size_t ALIGN = os::READ_BACK_ALIGNMENT;

std::uint64_t align_down(std::uint64_t v) { return v / ALIGN * ALIGN; }
std::uint64_t align_up(std::uint64_t v) { return (v + ALIGN - 1) / ALIGN * ALIGN; }

}  // namespace

ReadBack::ReadBack(os::ReadBackDisk& disk)
    : disk_(disk),
      read_room_(std::make_unique<std::uint8_t[]>(CHUNK_SIZE + 3 * ALIGN)),
      key_room_(std::make_unique<std::uint8_t[]>(CHUNK_SIZE + 2 * chacha20::BLOCK_BYTES)) {
    const auto at = reinterpret_cast<std::uintptr_t>(read_room_.get());
    read_buffer_ = read_room_.get() + (align_up(at) - at);
}

ReadBack::~ReadBack() { forget_old_places(); }

void ReadBack::forget_old_places() {
    if (old_) disk_.close_device(old_->device);
    old_.reset();
}

void ReadBack::take_old_places(os::FileHandle file, std::uint64_t size) {
    forget_old_places();
    if (size == 0) return;
    os::Result<os::OldPlaces> places = disk_.old_places(file, size);
    if (places) old_ = std::move(*places);
}

// The `n` bytes at `at` of `source` (the device's offset, or the file's)
// against the keystream from `first_byte`: read in whole aligned blocks
// around them.
ReadBack::Compared ReadBack::compare_piece(const WipeContext& context, os::FileHandle source, std::uint64_t at,
                                           Piece piece, Piece next) {
    const std::size_t n = piece.n;
    const std::uint64_t start = align_down(at);
    const std::size_t skip = std::size_t(at - start);
    const std::size_t want = std::size_t(align_up(skip + n));
    std::size_t got = 0;
    while (got < want) {
        os::Result<std::size_t> r = disk_.read_at(source, start + got, read_buffer_ + got, want - got);
        if (!r) return Compared::ReadFailed;
        if (*r == 0) break;
        got += *r;
    }
    // A file or device that ends before the bytes written there does not hold them.
    if (got < skip + n) return Compared::Differs;
    const std::uint8_t* expected = context.random.regenerate(piece.first_byte, n, key_room_.get());
    context.random.expect_regenerate(next.first_byte, next.n);
    return std::memcmp(read_buffer_ + skip, expected, n) == 0 ? Compared::Same : Compared::Differs;
}

// Every written byte that `places` map (the file's offsets onto the
// source's), chunk by chunk; `unmapped` tells whether some had no place
// (appended during the overwrite, after the old places were taken).
ReadBack::Compared ReadBack::compare(const WipeContext& context, os::FileHandle source,
                                     const std::vector<WrittenRange>& written,
                                     const std::vector<os::PlacedRange>& places, bool& unmapped) {
    unmapped = false;
    for (const WrittenRange& w : written) {
        std::uint64_t mapped = 0;
        for (const os::PlacedRange& p : places) {
            const std::uint64_t from = std::max(w.file_offset, p.file_offset);
            const std::uint64_t to = std::min(w.file_offset + w.length, p.file_offset + p.length);
            auto piece_at = [&](std::uint64_t at) {
                return Piece{w.first_byte + (at - w.file_offset),
                             std::size_t(std::min<std::uint64_t>(to - at, CHUNK_SIZE))};
            };
            if (from < to) context.random.expect_regenerate(piece_at(from).first_byte, piece_at(from).n);
            for (std::uint64_t at = from; at < to;) {
                // A stop waits for the chunk in hand; the content is overwritten already.
                if (checked_ && context.progress.stop_requested()) return Compared::Stopped;
                checked_ = true;
                const Piece piece = piece_at(at);
                const std::size_t n = piece.n;
                const Piece next = at + n < to ? piece_at(at + n) : Piece{};
                const Compared c = compare_piece(context, source, p.device_offset + (at - p.file_offset), piece, next);
                if (c != Compared::Same) return c;
                context.progress.chunk_verified(n);
                at += n;
                mapped += n;
            }
        }
        if (mapped < w.length) unmapped = true;
    }
    return Compared::Same;
}

os::Result<Verified, Reason> ReadBack::check(const WipeContext& context, os::FileHandle file,
                                             const std::vector<WrittenRange>& written) {
    bool old_places_differ = false;
    checked_ = false;
    if (old_) {
        bool unmapped = false;
        const Compared at_old = compare(context, old_->device, written, old_->ranges, unmapped);
        forget_old_places();
        if (at_old == Compared::Same && !unmapped) return Verified{Verification::AtOldBlocks};
        if (at_old == Compared::Stopped) return Verified{Verification::NotVerified, Unverified::Stopped};
        // Other data there: did the overwrite go elsewhere, or not reach the disk at all?
        old_places_differ = at_old == Compared::Differs;
    }
    if (os::Result<void, os::NoReadBack> r = disk_.read_past_cache(file); !r) {
        return Verified{Verification::NotVerified, r.error() == os::NoReadBack::NotReadable
                                                       ? Unverified::NotReadable
                                                       : Unverified::CacheNotPassed};
    }
    // The file's own offsets, one place for all of it.
    std::uint64_t end = 0;
    for (const WrittenRange& w : written) end = std::max(end, w.file_offset + w.length);
    const std::vector<os::PlacedRange> whole{{0, 0, end}};
    bool unmapped = false;
    switch (compare(context, file, written, whole, unmapped)) {
        case Compared::Same:
            return Verified{old_places_differ ? Verification::OldContentFound : Verification::ByReadingBack};
        case Compared::Differs:
            return Reason::of(ReasonKind::ReadBackDiffers);
        case Compared::ReadFailed:
            return Verified{Verification::NotVerified, Unverified::ReadFailed};
        case Compared::Stopped:
            break;
    }
    return Verified{Verification::NotVerified, Unverified::Stopped};
}

}  // namespace quelm
