#pragma once
// Listing folders on POSIX: the listing streams, the one loop over their
// names, and the listing with each item's identity (listing-posix.cpp).
#include <dirent.h>

#include <cerrno>
#include <optional>

#include "os/backend.h"
#include "os/fs.h"

namespace quelm::os::posix {

// The identity of `name` in `dirfd` (`dirfd` itself for an empty name), with
// the digest of the item's handle: 0, or the errno of the failure. Safe on
// any thread (fs-posix.cpp).
int take_identity(int dirfd, const char* name, int flags, FileIdentity& id);

// A listing stream over the folder `fd` refers to, taking the descriptor;
// nullptr, with errno set and the descriptor closed, on failure.
DIR* stream_of(int fd);
// A listing stream over the folder `dir`; nullptr with errno set on failure.
DIR* open_listing(const PathString& dir);

// The one listing loop: passes each entry in `stream` but "." and ".." to
// `on_name`, in the system's order, until it returns false. 0, or the errno
// of a failure while reading on.
template <class OnName>
int each_name(DIR* stream, OnName&& on_name) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) return errno;
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        if (!on_name(*entry)) return 0;
    }
}

// PlanningFs::list_folder: each item's identity is taken relative to the open
// folder (not by its whole path again, which is most of the cost of planning
// a large tree), on a helper thread beside the listing thread.
std::optional<ListError> list_with_identities(const PathString& dir, const EntryCallback& on_entry);
// PlanningFs::will_list: the helper thread reads the first names of `dir`
// while it has no identities to take; list_with_identities of `dir` goes on
// from there. nullopt lets go of what was read ahead.
void expect_listing(const std::optional<PathString>& dir);

}  // namespace quelm::os::posix
