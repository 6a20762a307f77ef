#pragma once
// Readiness for the exclusive use of files that a run overwrites.

namespace quelm::os {

// Called once at the start of a run, before any file is opened for
// overwriting. POSIX: installs the handler of the signal by which the kernel
// tells that another program opens a file we hold a write lease on (without
// it no lease is taken, and other openers are looked for instead). Nothing
// on Windows, where an exclusive handle cannot be broken.
#ifdef _WIN32
inline void prepare_leases() {}
#else
void prepare_leases();
#endif

}  // namespace quelm::os
