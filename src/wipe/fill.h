#pragma once
// Overwriting a volume's free space: fill files written with the run's
// keystream until the file system refuses even one block, flushed, then
// released at once. The volume is full only between the last flush and the
// release; a stop releases everything at once.

#include <cstdint>
#include <optional>

#include "os/free_space.h"
#include "wipe/random.h"
#include "wipe/wipe.h"

namespace quelm {

struct FillOutcome {
    enum class End : std::uint8_t {
        Full,     // the volume took no more: all of its free space this user may take was written
        Quota,    // this user's disk quota ended the fill
        Stopped,  // the user asked for a stop
        Failed,   // a write or a flush failed: `error`
    };
    End end = End::Failed;
    std::uint64_t overwritten = 0;  // bytes written and flushed to the disk
    std::uint64_t files = 0;        // fill files made
    std::uint64_t records = 0;      // of those, small ones that filled a free record of the file table
    std::optional<os::OsError> error;
};

// The filler of a small file that NTFS keeps inside its record of the master
// file table (a record holds 1 KiB; its headers and name take the rest).
inline constexpr std::size_t RECORD_FILLER = 400;
// Free records filled at most in one run.
inline constexpr std::uint64_t MAX_RECORDS = 1u << 20;

// Fills the free space of the volume behind `place` with `random`'s keystream,
// telling `observer` of each piece written (started once with `expected`
// bytes) and asking it between pieces whether to stop; with
// `place.fill_records`, once the volume is full, small files fill the free
// records of its file table until it makes no more. Every fill file is
// released before it returns, whatever happened.
FillOutcome fill_free_space(os::FillDisk& disk, const os::FillPlace& place, RandomSource& random, RunObserver& observer,
                            std::uint64_t expected);

}  // namespace quelm
