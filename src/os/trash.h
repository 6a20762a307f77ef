#pragma once
// Where this user's Recycle Bin / Trash lies, and the few reads its records
// need. The records themselves are read by the planner (plan/trash.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/fs.h"
#include "os/path.h"

namespace quelm::os {

// One trash folder of this user.
struct TrashFolder {
    enum class Layout {
        RecycleBin,  // Windows: $R… items beside their $I… records
        Xdg,         // files/ items, info/ records, directorysizes
    } layout = Layout::Xdg;
    PathString folder;  // X:\$Recycle.Bin\{SID}, ~/.local/share/Trash, $topdir/.Trash-$uid, ...
    // The volume's top folder, against which a per-volume trash's relative
    // record paths are read; empty for the home trash and the Recycle Bin.
    PathString top;
};

// Records are small: a larger file is no record.
inline constexpr std::size_t RECORD_LIMIT = 64 * 1024;

// What reading the trash needs; tests hand in folders of their own.
class TrashFs {
public:
    virtual ~TrashFs() = default;
    // This user's trash folders that exist and are safe to use, in a fixed
    // order: Windows: every local fixed volume's $Recycle.Bin\{the user's SID};
    // POSIX: the home trash, then each mounted volume's.
    virtual std::vector<TrashFolder> trash_folders() = 0;
    // The names in `dir` (never "." or ".."); fails where `dir` is a link or no folder.
    virtual std::optional<ListError> list_names(const PathString& dir, const ListCallback& on_name) = 0;
    // The bytes of the regular file `path`, never through a link, of at most
    // RECORD_LIMIT bytes; fails with ErrorKind::NotFound when nothing is there
    // and ErrorKind::Other for anything but such a file.
    virtual Result<std::string> read_record(const PathString& path) = 0;
    // Creates `path` with `bytes`, flushed; fails with ErrorKind::AlreadyExists if the name exists.
    virtual Result<void> create_file(const PathString& path, std::string_view bytes) = 0;
    // Whether anything is at `path` (a link counts as itself).
    virtual bool exists(const PathString& path) = 0;
    // Seconds east of UTC of the local time at `unix_seconds`; 0 where unknown.
    virtual std::int64_t utc_offset(std::int64_t unix_seconds) = 0;
};

TrashFs& real_trash_fs();

#ifndef _WIN32
// The trash folders of user `uid` on the volume whose top folder is `top`:
// $top/.Trash/$uid where $top/.Trash is a real folder with the sticky bit
// and $uid in it a real folder of that user's; then $top/.Trash-$uid where it
// is a real folder of that user's. Links are never followed.
std::vector<TrashFolder> volume_trash_folders(const PathString& top, std::uint32_t uid);
#endif

}  // namespace quelm::os
