#include "main/pool.h"

#include <string>

#include "os/fs.h"
#include "os/process.h"
#include "os/utf8.h"
#include "plan/plan.h"

namespace quelm {
namespace {

os::PathString native(std::string_view ascii) { return os::from_utf8(ascii); }

// A line feed inside a path, a carriage return at its end, an empty path, or
// a part that is not valid Unicode (written as U+FFFD: another file's name)
// would come back from the list file as other paths than were given.
bool list_can_carry(const std::vector<os::PathString>& paths) {
    for (const os::PathString& path : paths) {
        if (path.empty() || !os::is_valid_unicode(path)) return false;
        if (path.find(static_cast<os::PathChar>('\n')) != os::PathString::npos) return false;
        if (!path.empty() && path.back() == static_cast<os::PathChar>('\r')) return false;
    }
    return true;
}

bool has_list_extension(const os::PathString& name) {
    static const os::PathString EXTENSION = native("lst");
    auto dot = name.rfind(static_cast<os::PathChar>('.'));
    return dot != os::PathString::npos && name.compare(dot + 1, os::PathString::npos, EXTENSION) == 0;
}

// Items in the spool folder; 0 when it cannot be listed.
std::size_t count_items(os::SpoolFs& fs, const os::PathString& spool) {
    std::size_t count = 0;
    auto error = fs.list_folder(spool, [&](const os::PathString&) {
        ++count;
        return true;
    });
    if (error && error->stage == os::ListError::Stage::Open) return 0;
    return count;
}

// Writes this invocation's list as "{pid}.lst", or "{pid}-{n}.lst" where the
// name is taken: a pending list of an earlier process with the same number
// (recycled, or under Wine) stays as it is. If no name can be had or the
// writing fails, these paths do not reach the window.
void write_list_file(os::SpoolFs& fs, const os::PathString& spool, std::uint32_t pid, const std::string& text) {
    constexpr int TRIES = 64;
    for (int n = 0; n < TRIES; ++n) {
        const std::string name = std::to_string(pid) + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".lst";
        const os::Result<void> written = fs.write_new_file(os::join(spool, native(name)), text);
        if (written || written.error().kind != os::ErrorKind::AlreadyExists) return;
    }
}

PoolResult leader_alone(const std::vector<os::PathString>& paths) {
    PoolResult result;
    result.role = PoolResult::Role::Leader;
    result.paths = paths;
    return result;
}

}  // namespace

std::string encode_list(const std::vector<os::PathString>& paths) {
    std::string text;
    for (const os::PathString& path : paths) {
        text += os::to_utf8(path);
        text += '\n';
    }
    return text;
}

std::optional<std::vector<os::PathString>> decode_list(std::string_view bytes) {
    if (!os::utf8::is_valid(bytes)) return std::nullopt;
    std::vector<os::PathString> paths;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) paths.push_back(os::from_utf8(line));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return paths;
}

std::optional<std::vector<os::PathString>> paths_for_pooling(os::PlanningFs& fs, const std::vector<os::PathString>& paths) {
    std::vector<os::PathString> out;
    out.reserve(paths.size());
    for (const os::PathString& path : paths) {
        if (!ends_in_concrete_name(path)) {
            out.push_back(path);
            continue;
        }
        auto absolute = absolute_path(fs, path);
        if (!absolute) return std::nullopt;
        out.push_back(std::move(absolute).value());
    }
    return out;
}

PoolEnvironment real_pool_environment() {
    return PoolEnvironment{os::real_fs(), &os::process_id, &os::system_time_now, &os::monotonic_now_ns, &os::sleep_ms};
}

PoolResult pool(const std::vector<os::PathString>& paths, const PoolEnvironment& env) {
    os::SpoolFs& fs = env.spool_fs;
    auto temp = fs.temp_folder();
    if (!temp) {
        PoolResult result;
        result.role = PoolResult::Role::NoTempFolder;
        result.error = temp.error();
        return result;
    }
    const os::PathString spool = os::join(*temp, native(SPOOL_FOLDER_NAME));
    // A spool folder that cannot be made or is not safe to use (another user's,
    // a link) is not used: this invocation shows its own paths alone.
    if (!list_can_carry(paths) || !fs.make_private_folder(spool)) return leader_alone(paths);

    write_list_file(fs, spool, env.process_id(), encode_list(paths));

    const os::PathString lock = os::join(spool, native(LOCK_NAME));
    if (auto written = fs.modified_time(lock)) {
        const std::int64_t now = env.system_time_now();
        if (*written <= now && now - *written > STALE_LOCK_AGE) fs.delete_file(lock).ignore();
    }
    if (!fs.create_exclusive(lock)) return PoolResult{};

    // Leader: wait until the folder has been quiet for a while, or long enough.
    const std::int64_t start = env.monotonic_now_ns();
    std::int64_t last_change = start;
    std::size_t previous = 0;
    for (;;) {
        if (env.monotonic_now_ns() - start >= LONGEST_WAIT_NS) break;
        const std::size_t count = count_items(fs, spool);
        if (count != previous) {
            last_change = env.monotonic_now_ns();
            previous = count;
        }
        if (env.monotonic_now_ns() - last_change > QUIET_PERIOD_NS) break;
        env.sleep_ms(POLL_INTERVAL_MS);
    }

    // Collect: names first, so that deleting does not disturb the listing.
    std::vector<os::PathString> names;
    auto error = fs.list_folder(spool, [&](const os::PathString& name) {
        names.push_back(name);
        return true;
    });
    if (error && error->stage == os::ListError::Stage::Open) return PoolResult{};  // the lock stays until stale

    PoolResult result;
    result.role = PoolResult::Role::Leader;
    for (const os::PathString& name : names) {
        if (!has_list_extension(name)) continue;
        const os::PathString file = os::join(spool, name);
        if (auto bytes = fs.read_whole_file(file)) {
            if (auto listed = decode_list(*bytes)) {
                result.paths.insert(result.paths.end(), listed->begin(), listed->end());
            }
        }
        fs.delete_file(file).ignore();
    }
    fs.delete_file(lock).ignore();
    return result;
}

}  // namespace quelm
