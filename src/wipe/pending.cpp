// Placeholders that keep the tree linking while the layer is written.
#include "wipe/run.h"
namespace quelm {
Outcome run_plan(const std::vector<PlanEntry>& entries, std::uint64_t, RunObserver&) {
    Outcome o;
    for (const auto& e : entries) o.failures.push_back({e.path, "not implemented yet"});
    return o;
}
bool start_window_run(Plan, std::shared_ptr<Progress>, RepaintRequest) { return false; }
}  // namespace quelm
