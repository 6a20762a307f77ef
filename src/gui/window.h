#pragma once
// The window front end.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "os/path.h"

namespace quelm {

// What the window asks of the program around it.
struct WindowHooks {
    // The planner of drops and the worker of confirmed plans (with the disk it deletes on).
    PlanPaths plan_paths;
    RunStarter start_worker;
    // The Recycle Bin / Trash behind "Empty trash securely".
    TrashReader read_trash_contents;
    TrashPlanner plan_trash_contents;
    TrashCacheWriter rewrite_trash_caches;
    // The result of a run that a stop request (a signal, a console's Ctrl-C
    // or close) ended, as soon as it is in.
    std::function<void(const Outcome&)> report_stopped_run;
};

// The window's client size at 100 % scale: as it opens, and the least it can be made.
inline constexpr int WINDOW_WIDTH = 560;
inline constexpr int WINDOW_HEIGHT = 460;
inline constexpr int MIN_WINDOW_WIDTH = 420;
inline constexpr int MIN_WINDOW_HEIGHT = 320;

// A length given at 100 %, in pixels at `scale`.
inline int scaled(int logical, float scale) { return static_cast<int>(logical * scale + 0.5f); }

// Opens the window (plans `paths` first when not empty, or with `empty_trash`
// this user's Recycle Bin / Trash as "Empty trash securely" does) and returns when it
// is closed: nullopt on success, else the toolkit's error text. From its
// start the console's stop requests are handled: during a run the first one
// stops it as a close does, outside a run it closes the window.
std::optional<std::string> run_window(const std::vector<os::PathString>& paths, const WindowHooks& hooks,
                                      bool empty_trash = false);

// Whether a drop is being planned on the window's planning thread still: the
// process must not destroy what it reads (the file system objects) under it.
bool window_plannings_in_flight();

}  // namespace quelm
