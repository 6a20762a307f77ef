#pragma once
// How a volume stores data, asked through handles of the items on it (Linux backend only).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/fs.h"
#include "os/posix/mounts-posix.h"

namespace quelm::os::posix {

// The medium under the item at `path`, asked through a handle of the item,
// else of its folder. A question nothing answers gives MediumKind::Unknown,
// never "in place".
Medium medium_of(const PathString& path);

// The mount point of the volume that holds the item `volume` names (its
// device number) at `path`; `path` itself where no mount is known for it.
PathString mount_point_of(const PathString& path, std::uint64_t volume);

// Whether the mount's journal takes in file contents as well as the file
// system's own records, so that old contents of files lie there too.
bool journal_holds_contents(const Mount& mount);

// How the file at `path` stores its data where single files may keep it
// apart (ext4 inline data and attribute inodes, ntfs-3g compression). What
// cannot be asked is taken as stored apart.
// `st` is the file's lstat; `fs_type` and `block_size` its volume's statfs.
FileStorage storage_of(const PathString& path, const struct stat& st, long fs_type, std::size_t block_size);

// Whether the file at `path`, on an overlay, has its data in a lower layer
// (not in the upper folder the overlay was mounted with): opening it for
// writing would make a copy. Also true where the overlay's upper folder
// cannot be looked at. False off overlays.
bool in_lower_layer(const PathString& path);

}  // namespace quelm::os::posix
