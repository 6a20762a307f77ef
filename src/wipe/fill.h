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
    std::optional<os::OsError> error;
};

// Fills the free space of the volume behind `place` with `random`'s keystream,
// telling `observer` of each piece written (started once with `expected`
// bytes) and asking it between pieces whether to stop. Every fill file is
// released before it returns, whatever happened.
FillOutcome fill_free_space(os::FillDisk& disk, const os::FillPlace& place, RandomSource& random,
                            RunObserver& observer, std::uint64_t expected);

}  // namespace quelm
