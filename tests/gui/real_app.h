#pragma once
// A window's app wired as the program wires it: planning on the real file
// system and protected locations, runs on a worker over the real disk. Tests
// that fake either set their own afterwards.

#include <memory>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "os/fs.h"
#include "os/protect.h"
#include "os/readback.h"
#include "os/trash.h"

namespace quelm::test {

struct RealApp : GuiApp {
    RealApp() {
        plan_paths = [](const std::vector<PathString>& paths, PlanningWatch& watch) {
            return build_plan(PlanContext{os::real_fs(), os::protected_locations(), &watch}, paths);
        };
        start_worker = [](Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint) {
            const bool verify = progress->verify;
            return start_window_run(std::move(plan), std::move(progress), std::move(repaint), os::real_disk(),
                                    os::real_fs(), verify ? &os::real_read_back() : nullptr);
        };
        read_trash_contents = [] {
            os::TrashFs& fs = os::real_trash_fs();
            return read_trash(fs, fs.trash_folders());
        };
        plan_trash_contents = [](const TrashContents& contents, PlanningWatch& watch) {
            return plan_trash(PlanContext{os::real_fs(), os::protected_locations(), &watch}, contents);
        };
        rewrite_trash_caches = [](const TrashContents& contents) {
            (void)rewrite_caches(os::real_trash_fs(), contents);
        };
    }
};

}  // namespace quelm::test
