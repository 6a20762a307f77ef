#pragma once
// Pools the paths of simultaneous context-menu invocations into one window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/lang.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/result.h"

namespace quelm {

// Where this invocation pools, who it is and how time passes for it (tests
// run several invocations as threads of one process).
struct PoolEnvironment {
    os::SpoolFs& spool_fs;
    std::function<std::uint32_t()> process_id;
    std::function<std::int64_t()> system_time_now;  // 100 ns units since 1601
    std::function<std::int64_t()> monotonic_now_ns;
    std::function<void(unsigned)> sleep_ms;
};
// The real spool file system, process and clocks.
PoolEnvironment real_pool_environment();

struct PoolResult {
    enum class Role {
        Leader,        // `paths` is the merged list (may be empty)
        Follower,      // another process leads, or the spool folder could not be listed
        NoTempFolder,  // the user's temporary folder is unknown: `error`
    } role = Role::Follower;
    std::vector<os::PathString> paths;
    os::OsError error;
};
PoolResult pool(const std::vector<os::PathString>& paths, const PoolEnvironment& env);

// The paths as they are handed to the leader, which plans in its own working
// folder: made absolute against the current folder of `fs`, except those that do not end in a concrete name,
// which go as given for the planner to refuse (made absolute, `.` or `C:`
// would name the working folder). nullopt when one cannot be made absolute;
// then none is pooled.
std::optional<std::vector<os::PathString>> paths_for_pooling(os::PlanningFs& fs, const std::vector<os::PathString>& paths);

inline constexpr std::string_view SPOOL_FOLDER_NAME = "quelm-spool";
inline constexpr std::string_view LOCK_NAME = "leader.lock";
inline constexpr std::int64_t STALE_LOCK_AGE = 20 * 10'000'000LL;  // 20 s in 100 ns units; older is stale
inline constexpr std::int64_t LONGEST_WAIT_NS = 5'000'000'000LL;
inline constexpr std::int64_t QUIET_PERIOD_NS = 600'000'000LL;  // longer than this without change
inline constexpr unsigned POLL_INTERVAL_MS = 100;

// The list-file text: one UTF-8 line per path, each ended by a line feed.
std::string encode_list(const std::vector<os::PathString>& paths);
// The paths of a list file: LF or CR LF line ends, empty lines skipped, no
// other trimming. nullopt if `bytes` is not valid UTF-8.
std::optional<std::vector<os::PathString>> decode_list(std::string_view bytes);

inline constexpr BiText NO_TEMP_FOLDER{
    "Cannot pool the paths: the temporary folder is unknown ({error})",
    "Pfade k\u00f6nnen nicht gesammelt werden: der tempor\u00e4re Ordner ist unbekannt ({error})",
};

}  // namespace quelm
