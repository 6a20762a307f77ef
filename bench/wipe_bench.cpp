// Plans and wipes the given paths without asking (benchmarks only), then
// prints the time and the outcome's counts. A first argument --verify reads
// each overwrite back.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "os/path.h"
#include "plan/plan.h"
#include "wipe/run.h"

using namespace quelm;

int main(int argc, char** argv) {
    std::vector<os::PathString> paths;
    // The flag counts only in first place; anywhere later the same text is taken as a path to
    // wipe.
    const bool verify = argc > 1 && std::string_view(argv[1]) == "--verify";
    // Paths start at index 2 after the flag, otherwise at 1. With no paths the plan is asked for
    // an empty list.
    for (int i = verify ? 2 : 1; i < argc; ++i) paths.push_back(os::from_utf8(argv[i]));
    const auto t0 = std::chrono::steady_clock::now();
    // The first interval also includes collecting the protected locations, since they are fetched
    // within this statement.
    const Plan plan = build_plan(PlanContext{os::real_fs(), os::protected_locations()}, paths);
    const auto t1 = std::chrono::steady_clock::now();
    RunObserver none;
    // The plan's entries and byte total go straight to the run with no confirmation in between, so
    // whatever was not refused gets deleted. A null last argument runs without reading back.
    const Outcome o = run_plan(plan.entries, plan.bytes, os::real_disk(), os::real_fs(), none,
                               verify ? &os::real_read_back() : nullptr);
    const auto t2 = std::chrono::steady_clock::now();
    auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::printf("planned %zu entries (%zu refused) in %.3f s, wiped in %.3f s: %llu deleted, %zu failed\n",
                plan.entries.size(), plan.skipped.size(), secs(t1 - t0), secs(t2 - t1),
                static_cast<unsigned long long>(o.deleted), o.failures.size());
    if (verify)
        std::printf("verified: %llu at the old blocks, %llu by reading back, %zu not\n",
                    static_cast<unsigned long long>(o.verified_at_old_blocks),
                    static_cast<unsigned long long>(o.verified_by_reading_back), o.not_verified.size());
    for (const auto& f : o.failures)
        std::fprintf(stderr, "%s: %s\n", os::to_utf8(f.path).c_str(), describe(f.reason).c_str());
    for (const auto& s : plan.skipped)
        std::fprintf(stderr, "refused %s: %s\n", os::to_utf8(s.path).c_str(), describe(s.reason).c_str());
    // Succeeds only if nothing failed and nothing was refused, so a timing script can tell a
    // partial wipe from a full one.
    return o.failures.empty() && plan.skipped.empty() ? 0 : 1;
}
