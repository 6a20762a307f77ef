#pragma once
// Reading an overwrite back and comparing it with the keystream that was
// written, made again from its position: never a second copy of the file.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/readback.h"
#include "wipe/wipe.h"

namespace quelm {

// What was written where: `length` bytes at the file's `file_offset`, the
// keystream's bytes from `first_byte` on.
struct WrittenRange {
    std::uint64_t file_offset = 0;
    std::uint64_t length = 0;
    std::uint64_t first_byte = 0;
};

// The read-back of one run: its seam, and its buffers allocated once.
class ReadBack {
public:
    explicit ReadBack(os::ReadBackDisk& disk);
    ~ReadBack();
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // Takes the places of the open file's data on its device, before the
    // overwrite; without them (the device cannot be read, or its addresses
    // are no device offsets) only the file is read back.
    void take_old_places(os::FileHandle file, std::uint64_t size);
    // Lets go of the old places (an overwrite that failed, or wrote nothing).
    void forget_old_places();
    // After the overwrite is flushed: reads the old places back, else the
    // file past the cache, and compares them with `written`. A file that
    // holds other data fails with ReasonKind::ReadBackDiffers; old places that
    // do while the file holds what was written are OldContentFound. A stop
    // between chunks ends it as NotVerified. Lets go of the old places.
    os::Result<Verified, Reason> check(const WipeContext& context, os::FileHandle file,
                                       const std::vector<WrittenRange>& written);

private:
    enum class Compared { Same, Differs, ReadFailed, Stopped };
    Compared compare(const WipeContext& context, os::FileHandle source, const std::vector<WrittenRange>& written,
                     const std::vector<os::PlacedRange>& places, bool& unmapped);
    // `next`: the keystream piece compared after this one, made meanwhile (n == 0: none known).
    struct Piece {
        std::uint64_t first_byte = 0;
        std::size_t n = 0;
    };
    Compared compare_piece(const WipeContext& context, os::FileHandle source, std::uint64_t at, Piece piece,
                           Piece next);

    os::ReadBackDisk& disk_;
    std::optional<os::OldPlaces> old_;
    std::unique_ptr<std::uint8_t[]> read_room_, key_room_;
    std::uint8_t* read_buffer_;  // aligned within read_room_
    bool checked_ = false;       // a chunk of this file has been compared
};

}  // namespace quelm
