#pragma once
// Planning on the real disk, with this machine's protected locations, as the console plans.

#include <vector>

#include "os/fs.h"
#include "os/protect.h"
#include "plan/plan.h"

namespace quelm::test {

inline Plan plan_on_disk(const std::vector<os::PathString>& paths, os::PlanningFs& fs = os::real_fs()) {
    const os::ProtectedLocations protected_now = os::protected_locations();
    return build_plan(PlanContext{fs, protected_now}, paths);
}

}  // namespace quelm::test
