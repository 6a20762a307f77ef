#include "main/entry.h"

#include <string>

#include "gui/window.h"
#include "lang/lang.h"
#include "main/options.h"
#include "main/pool.h"
#include "main/review.h"
#include "os/console.h"

namespace quelm {
namespace {

int open_window(const std::vector<os::PathString>& paths) {
    if (auto error = run_window(paths)) {
        os::write_line(os::Stream::err, format_text(pick({"GUI error: {error}", "GUI-Fehler: {error}"}), {*error}));
        return 1;
    }
    return 0;
}

}  // namespace

int run_program(const std::vector<os::PathString>& args) {
    ParsedArguments parsed = parse_arguments(args);
    switch (parsed.action) {
    case ParsedArguments::Action::help:
        os::write_line(os::Stream::out, pick(kHelpText));
        return 0;
    case ParsedArguments::Action::version:
        os::write_line(os::Stream::out, kVersionLine);
        return 0;
    case ParsedArguments::Action::unknown_option:
        os::write_line(os::Stream::err, format_text(pick(kUnknownOption), {os::to_display(parsed.unknown)}));
        return 2;
    case ParsedArguments::Action::run:
        break;
    }

    const CommandLine& line = parsed.command_line;
    if (line.paths.empty()) return open_window({});
    if (!line.gui) return run_console_review(line.paths, line.dry_run);

    PoolResult pooled = pool(line.paths, real_pool_environment());
    switch (pooled.role) {
    case PoolResult::Role::follower:
        return 0;
    case PoolResult::Role::no_temp_folder:
        os::write_line(os::Stream::err, format_text(pick(kNoTempFolder), {describe_io_error(pooled.error)}));
        return 1;
    case PoolResult::Role::leader:
        break;
    }
    return open_window(pooled.paths);
}

}  // namespace quelm
