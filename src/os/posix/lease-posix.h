#pragma once
// Opening a file for our exclusive use on Linux: a write lease where one can
// be had, else a search for other openers as fuser makes it (internal to the
// POSIX backend).

#include <cstdint>

#include "os/fs.h"
#include "os/path.h"
#include "os/result.h"

namespace quelm::os::posix {

// Opens the regular file `name` in the folder `dirfd` for writing, never
// through a final link, and takes it for our exclusive use; another program
// that has it open fails it with ErrorKind::InUse. Anything that is no regular
// file comes back as a handle on the item itself that cannot write.
Result<FileHandle> open_exclusive(int dirfd, const PathString& name);

// Whether the kernel has started to break the lease on `fd` (another program
// opens the file) since open_exclusive took it. A descriptor whose watch was
// taken over by a later lease counts as broken: a break is never missed.
bool lease_broken(int fd);
// `fd` is about to be closed: no longer watched.
void forget_lease(int fd);
// How long the kernel holds an opener back once it breaks a lease
// (/proc/sys/fs/lease-break-time), in milliseconds; 0 where it does not tell.
std::uint64_t lease_break_ms();

// What a search for other openers of a file found.
struct Openers {
    bool found = false;     // another process has it open, or mapped
    bool complete = false;  // every process could be looked at
};
// Looks through every process's descriptors and mappings for the file
// `device`:`inode`, as fuser does; the descriptor `own_fd` of this process
// is ours and does not count (-1: none).
Openers find_openers(std::uint64_t device, std::uint64_t inode, int own_fd);

// Whether every process's descriptors can be looked at (asked anew after a
// second at the most).
bool every_process_visible();

// Whether this process may take a write lease on a file owned by `owner`
// on a file system of type `fs_magic` (statfs): the file system must know
// leases, and the file be ours or the process hold CAP_LEASE.
bool lease_possible(std::uint32_t owner, long fs_magic);

}  // namespace quelm::os::posix
