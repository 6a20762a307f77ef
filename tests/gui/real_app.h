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

namespace quelm::test {

struct RealApp : GuiApp {
    RealApp() {
        plan_paths = [](const std::vector<PathString>& paths, PlanningWatch& watch) {
            return build_plan(PlanContext{os::real_fs(), os::protected_locations(), &watch}, paths);
        };
        start_worker = [](Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint) {
            return start_window_run(std::move(plan), std::move(progress), std::move(repaint), os::real_disk(),
                                    os::real_fs());
        };
    }
};

}  // namespace quelm::test
