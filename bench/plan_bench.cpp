// Planning a large tree. Two uses:
//   plan_bench --once DIR   plans DIR once and prints the counts and the memory
//                           the plan holds (for hyperfine and /usr/bin/time,
//                           see plan_bench.sh);
//   plan_bench [benchmark flags]   BM_BuildPlan over $QUELM_BENCH_TREE.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plan/plan.h"

namespace {

using quelm::Plan;

// Bytes in use on the heap, mapped blocks (large vectors) included.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

int plan_once(const char* dir) {
    const std::size_t heap_before = heap_in_use();
    Plan plan = quelm::build_plan(quelm::PlanContext{quelm::os::real_fs(), quelm::os::protected_locations()},
                                  {quelm::os::PathString(dir)});
    const std::size_t heap_after = heap_in_use();
    std::size_t path_text = 0;
    for (const quelm::PlanEntry& e : plan.entries) path_text += e.path.capacity() > 15 ? e.path.capacity() + 1 : 0;
    const double n = plan.entries.empty() ? 1.0 : double(plan.entries.size());
    std::printf("entries %zu files %llu folders %llu links %llu skipped %zu\n", plan.entries.size(),
                static_cast<unsigned long long>(plan.files), static_cast<unsigned long long>(plan.folders),
                static_cast<unsigned long long>(plan.links), plan.skipped.size());
    std::printf("plan heap %.1f bytes/entry, of which path text %.1f, beyond it %.1f\n",
                double(heap_after - heap_before) / n, double(path_text) / n,
                double(heap_after - heap_before - path_text) / n);
    for (const quelm::Skipped& s : plan.skipped)
        std::fprintf(stderr, "skipped: %s\n", quelm::describe(s.reason).c_str());
    return plan.skipped.empty() ? 0 : 1;
}

void BM_BuildPlan(benchmark::State& state) {
    const char* dir = std::getenv("QUELM_BENCH_TREE");
    if (dir == nullptr) {
        state.SkipWithError("set QUELM_BENCH_TREE to a tree made by plan_bench.sh");
        return;
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        Plan plan = quelm::build_plan(quelm::PlanContext{quelm::os::real_fs(), quelm::os::protected_locations()},
                                      {quelm::os::PathString(dir)});
        entries = plan.entries.size();
        benchmark::DoNotOptimize(plan.entries.data());
    }
    state.counters["entries"] = double(entries);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}
BENCHMARK(BM_BuildPlan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return plan_once(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
