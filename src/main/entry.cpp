#include "main/entry.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/window.h"
#include "lang/lang.h"
#include "main/free_space_review.h"
#include "main/options.h"
#include "main/pool.h"
#include "main/review.h"
#include "main/trash_review.h"
#include "os/console.h"
#include "os/fs.h"
#include "os/interrupt.h"
#include "os/protect.h"
#include "os/readback.h"
#include "os/trash.h"
#include "plan/plan.h"
#include "wipe/run.h"

namespace quelm {
namespace {

int open_window(const std::vector<os::PathString>& paths, bool empty_trash = false) {
    bool stopped_a_run = false;
    WindowHooks hooks;
    hooks.plan_paths = [](const std::vector<os::PathString>& dropped, PlanningWatch& watch) {
        return build_plan(PlanContext{os::real_fs(), os::protected_locations(), &watch}, dropped);
    };
    hooks.start_worker = [](Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint) {
        const bool verify = progress->verify;
        return start_window_run(std::move(plan), std::move(progress), std::move(repaint), os::real_disk(),
                                os::real_fs(), verify ? &os::real_read_back() : nullptr);
    };
    hooks.read_trash_contents = [] {
        os::TrashFs& fs = os::real_trash_fs();
        return read_trash(fs, fs.trash_folders());
    };
    hooks.plan_trash_contents = [](const TrashContents& contents, PlanningWatch& watch) {
        return plan_trash(PlanContext{os::real_fs(), os::protected_locations(), &watch}, contents);
    };
    hooks.rewrite_trash_caches = [](const TrashContents& contents) {
        (void)rewrite_caches(os::real_trash_fs(), contents);
    };
    // The window shows the result; whoever sent the signal may be reading standard error.
    hooks.report_stopped_run = [&stopped_a_run](const Outcome& outcome) {
        stopped_a_run = true;
        if (os::stderr_reaches_reader()) write_outcome(outcome, os::Stream::Err);
        os::flush(os::Stream::Err);
        os::report_done();
    };
    int status = 0;
    if (auto error = run_window(paths, hooks, empty_trash)) {
        os::write_line(os::Stream::Err, format_text(pick({"GUI error: {error}", "GUI-Fehler: {error}"}), {*error}));
        status = 1;
    }
    // Closed by a signal outside a run: the process ends as the signal ends it.
    if (os::stop_requested() && !stopped_a_run) {
        os::report_done();
        os::end_as_requested();
    }
    // A second close during a run does not wait for it, nor a close for a
    // planning to notice its stop: the worker still uses what the process's
    // exit would destroy, so the process ends here.
    if (window_runs_in_flight() || window_plannings_in_flight()) {
        os::flush(os::Stream::Out);
        os::flush(os::Stream::Err);
        std::_Exit(status);
    }
    return status;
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
        case ParsedArguments::Action::UsageError: {
            std::vector<std::string_view> values(parsed.usage_values.begin(), parsed.usage_values.end());
            os::write_line(os::Stream::Err, format_text(pick(*parsed.usage), values));
            return 2;
        }
        case ParsedArguments::Action::Run:
            break;
    }

    const CommandLine& line = parsed.command_line;
    if (line.free_space && line.trash) {
        os::write_line(os::Stream::Err, format_text(pick(TRASH_COMBINED), {"--free-space"}));
        return 2;
    }
    if (line.free_space) {
        if (line.paths.size() != 1) {
            os::write_line(os::Stream::Err, pick(FREE_SPACE_NEEDS_ONE_PATH));
            return 2;
        }
        return run_console_free_space(line.paths.front(), line.dry_run);
    }
    if (line.trash) {
        if (!line.paths.empty()) {
            os::write_line(os::Stream::Err, format_text(pick(TRASH_COMBINED), {os::to_display(line.paths.front())}));
            return 2;
        }
        // One invocation: nothing to pool.
        if (line.gui) return open_window({}, /*empty_trash=*/true);
        const os::ProtectedLocations protect = os::protected_locations();
        return run_console_trash(ConsoleSystem{os::real_fs(), protect, os::real_disk(), os::real_fs()},
                                 os::real_trash_fs(), line.dry_run);
    }
    if (line.paths.empty()) return open_window({});
    if (!line.gui) {
        const os::ProtectedLocations protect = os::protected_locations();
        return run_console_review(
            ConsoleSystem{os::real_fs(), protect, os::real_disk(), os::real_fs(), &os::real_read_back()}, line);
    }

    const std::optional<std::vector<os::PathString>> absolute = paths_for_pooling(os::real_fs(), line.paths);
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
