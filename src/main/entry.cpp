#include "main/entry.h"

#include <optional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "lang/lang.h"
#include "main/options.h"
#include "main/pool.h"
#include "main/review.h"
#include "os/console.h"
#include "plan/plan.h"

namespace quelm {
namespace {

int open_window(const std::vector<os::PathString>& paths) {
    if (auto error = run_window(paths)) {
        os::write_line(os::Stream::Err, format_text(pick({"GUI error: {error}", "GUI-Fehler: {error}"}), {*error}));
        return 1;
    }
    return 0;
}

// Every invocation has its own working folder, and the leader plans in its
// own: the paths handed to it must need none. nullopt when one cannot be
// made absolute; then none is pooled.
std::optional<std::vector<os::PathString>> absolute_paths(const std::vector<os::PathString>& paths) {
    std::vector<os::PathString> out;
    out.reserve(paths.size());
    for (const os::PathString& path : paths) {
        auto absolute = absolute_path(path);
        if (!absolute) return std::nullopt;
        out.push_back(std::move(absolute).value());
    }
    return out;
}

}  // namespace

int run_program(const std::vector<os::PathString>& args) {
    ParsedArguments parsed = parse_arguments(args);
    switch (parsed.action) {
        case ParsedArguments::Action::Help:
            os::write_line(os::Stream::Out, pick(HELP_TEXT));
            return output_written() ? 0 : 1;
        case ParsedArguments::Action::Version:
            os::write_line(os::Stream::Out, VERSION_LINE);
            return output_written() ? 0 : 1;
        case ParsedArguments::Action::UnknownOption:
            os::write_line(os::Stream::Err, format_text(pick(UNKNOWN_OPTION), {os::to_display(parsed.unknown)}));
            return 2;
        case ParsedArguments::Action::Run:
            break;
    }

    const CommandLine& line = parsed.command_line;
    if (line.paths.empty()) return open_window({});
    if (!line.gui) return run_console_review(line.paths, line.dry_run);

    const std::optional<std::vector<os::PathString>> absolute = absolute_paths(line.paths);
    if (!absolute) return open_window(line.paths);
    PoolResult pooled = pool(*absolute, real_pool_environment());
    switch (pooled.role) {
        case PoolResult::Role::Follower:
            return 0;
        case PoolResult::Role::NoTempFolder:
            os::write_line(os::Stream::Err, format_text(pick(NO_TEMP_FOLDER), {describe_io_error(pooled.error)}));
            return 1;
        case PoolResult::Role::Leader:
            break;
    }
    return open_window(pooled.paths);
}

}  // namespace quelm
