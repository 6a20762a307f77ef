// Plans and wipes the given paths without asking (benchmarks only), then
// prints the time and the outcome's counts.
#include <chrono>
#include <cstdio>

#include "os/path.h"
#include "plan/plan.h"
#include "wipe/run.h"

using namespace quelm;

int main(int argc, char** argv) {
    std::vector<os::PathString> paths;
    for (int i = 1; i < argc; ++i) paths.push_back(os::from_utf8(argv[i]));
    const auto t0 = std::chrono::steady_clock::now();
    const Plan plan = build_plan(PlanContext{os::real_fs(), os::protected_locations()}, paths);
    const auto t1 = std::chrono::steady_clock::now();
    RunObserver none;
    const Outcome o = run_plan(plan.entries, plan.bytes, os::real_disk(), os::real_fs(), none);
    const auto t2 = std::chrono::steady_clock::now();
    auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::printf("planned %zu entries (%zu refused) in %.3f s, wiped in %.3f s: %llu deleted, %zu failed\n",
                plan.entries.size(), plan.skipped.size(), secs(t1 - t0), secs(t2 - t1),
                static_cast<unsigned long long>(o.deleted), o.failures.size());
    for (const auto& f : o.failures)
        std::fprintf(stderr, "%s: %s\n", os::to_utf8(f.path).c_str(), describe(f.reason).c_str());
    for (const auto& s : plan.skipped)
        std::fprintf(stderr, "refused %s: %s\n", os::to_utf8(s.path).c_str(), describe(s.reason).c_str());
    return o.failures.empty() && plan.skipped.empty() ? 0 : 1;
}
