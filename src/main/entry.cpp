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

}  // namespace

int run_program(const std::vector<os::PathString>& args) {
    ParsedArguments parsed = parse_arguments(args);
    switch (parsed.action) {
        case ParsedArguments::Action::Help:
            os::write_line(os::Stream::Out, pick(HELP_TEXT));
            return 0;
        case ParsedArguments::Action::Version:
            os::write_line(os::Stream::Out, VERSION_LINE);
            return 0;
        case ParsedArguments::Action::UnknownOption:
            os::write_line(os::Stream::Err, format_text(pick(UNKNOWN_OPTION), {os::to_display(parsed.unknown)}));
            return 2;
        case ParsedArguments::Action::Run:
            break;
    }

    const CommandLine& line = parsed.command_line;
    if (line.paths.empty()) return open_window({});
    if (!line.gui) return run_console_review(line.paths, line.dry_run);

    const std::optional<std::vector<os::PathString>> absolute = paths_for_pooling(line.paths);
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
