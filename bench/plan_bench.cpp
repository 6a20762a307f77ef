// Planning a large tree. Two uses:
//   plan_bench --once DIR   plans DIR once and prints the counts and the memory
//                           the plan holds (for hyperfine and /usr/bin/time,
//                           see plan_bench.sh);
//   plan_bench --trash TRASH   plans the XDG trash folder TRASH as --trash does;
//   plan_bench --paths TRASH   plans the same items and records given by path;
//   plan_bench [benchmark flags]   BM_BuildPlan over $QUELM_BENCH_TREE.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plan/plan.h"
#include "plan/trash.h"

namespace {

using quelm::Plan;

// Bytes in use on the heap, mapped blocks (large vectors) included.
std::size_t heap_in_use() {
    // mallinfo2 keeps the two apart: uordblks counts allocated arena bytes, hblkhd the blocks
    // served by mmap, so a large vector would be missing from the first alone.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

int plan_once(const char* dir) {
    // The two readings must bracket only the planning. The temporaries of the call are gone by its
    // semicolon, so what the second reading adds is mainly what the plan still holds, not the peak
    // while it was built.
    const std::size_t heap_before = heap_in_use();
    Plan plan = quelm::build_plan(quelm::PlanContext{quelm::os::real_fs(), quelm::os::protected_locations()},
                                  {quelm::os::PathString(dir)});
    const std::size_t heap_after = heap_in_use();
    std::size_t path_text = 0;
    // Only paths with text on the heap count. A libstdc++ string of up to 15 characters sits
    // inside the object, so capacity 15 adds 0, while capacity 40 adds 41, the terminating zero
    // included.
    for (const quelm::PlanEntry& e : plan.entries) path_text += e.path.capacity() > 15 ? e.path.capacity() + 1 : 0;
    // An empty plan divides by one, so the averages below stay finite.
    const double n = plan.entries.empty() ? 1.0 : double(plan.entries.size());
    std::printf("entries %zu files %llu folders %llu links %llu skipped %zu\n", plan.entries.size(),
                static_cast<unsigned long long>(plan.files), static_cast<unsigned long long>(plan.folders),
                static_cast<unsigned long long>(plan.links), plan.skipped.size());
    std::printf("plan heap %.1f bytes/entry, of which path text %.1f, beyond it %.1f\n",
                double(heap_after - heap_before) / n, double(path_text) / n,
                double(heap_after - heap_before - path_text) / n);
    for (const quelm::Skipped& s : plan.skipped)
        std::fprintf(stderr, "skipped: %s\n", quelm::describe(s.reason).c_str());
    // The exit status tells a script whether the whole tree was planned: one skipped item is
    // enough for 1.
    return plan.skipped.empty() ? 0 : 1;
}

// The real reads of one trash folder the bench names.
class OneTrash final : public quelm::os::TrashFs {
public:
    // Takes the folder as given, without checking that it exists or has the layout of a trash.
    explicit OneTrash(const char* folder) : folder_(folder) {}
    std::vector<quelm::os::TrashFolder> trash_folders() override {
        // The answer is this one folder and no lookup of the user's real trash, which keeps a run
        // bound to the tree named on the command line.
        return {{quelm::os::TrashFolder::Layout::Xdg, folder_, {}}};
    }
    std::optional<quelm::os::ListError> list_names(const quelm::os::PathString& dir,
                                                   const quelm::os::ListCallback& on_name) override {
        return real().list_names(dir, on_name);
    }
    quelm::os::Result<std::string> read_record(const quelm::os::PathString& path) override {
        return real().read_record(path);
    }
    quelm::os::Result<void> create_file(const quelm::os::PathString& path, std::string_view bytes) override {
        return real().create_file(path, bytes);
    }
    bool exists(const quelm::os::PathString& path) override { return real().exists(path); }
    std::int64_t utc_offset(std::int64_t unix_seconds) override { return real().utc_offset(unix_seconds); }

private:
    static quelm::os::TrashFs& real() { return quelm::os::real_trash_fs(); }
    quelm::os::PathString folder_;
};

// The trash planned as --trash plans it, or its items and records given by path.
int plan_trash(const char* folder, bool by_path) {
    std::vector<quelm::os::PathString> paths;
    OneTrash trash(folder);
    const quelm::PlanContext context{quelm::os::real_fs(), quelm::os::protected_locations()};
    Plan plan;
    if (by_path) {
        // An XDG trash keeps its items in files and their records in info. For the folder /t, the
        // item a and its record become /t/files/a and /t/info/a.trashinfo, two separate paths to
        // plan.
        for (const char* sub : {"/files", "/info"}) {
            const quelm::os::PathString dir = std::string(folder) + sub;
            (void)trash.list_names(dir, [&](const quelm::os::PathString& name) {
                // The listing gives bare names, so the folder is put back in front to make a path
                // that build_plan can open.
                paths.push_back(dir + "/" + name);
                return true;
            });
        }
        plan = quelm::build_plan(context, paths);
    } else {
        // Both the list of folders and the reads go through the wrapper, so records are really
        // read from disk but from this folder alone.
        plan = quelm::plan_trash(context, quelm::read_trash(trash, trash.trash_folders()));
    }
    // Both modes print the same line, so their counts can be compared directly.
    std::printf("entries %zu skipped %zu\n", plan.entries.size(), plan.skipped.size());
    return plan.skipped.empty() ? 0 : 1;
}

// The Plan lives inside the loop body, so the measured time covers building it and also freeing
// it.
void BM_BuildPlan(benchmark::State& state) {
    const char* dir = std::getenv("QUELM_BENCH_TREE");
    if (dir == nullptr) {
        // The error has to be set and the function left before the loop starts; otherwise a null
        // pointer would be made into a path.
        state.SkipWithError("set QUELM_BENCH_TREE to a tree made by plan_bench.sh");
        return;
    }
    std::size_t entries = 0;
    for (auto _ : state) {
        Plan plan = quelm::build_plan(quelm::PlanContext{quelm::os::real_fs(), quelm::os::protected_locations()},
                                      {quelm::os::PathString(dir)});
        // Overwritten on each pass, not summed: it holds the size of one plan, which the item
        // count below multiplies by the iterations. Ten iterations over 1000 entries make 10000
        // items.
        entries = plan.entries.size();
        // Makes the result count as used, so the optimizer cannot drop the work that produced it.
        benchmark::DoNotOptimize(plan.entries.data());
    }
    state.counters["entries"] = double(entries);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}
BENCHMARK(BM_BuildPlan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The program's own modes come before Initialize, which does not know these flags. They need
    // exactly one operand: --once without a folder falls through and is reported below as an
    // unrecognized argument.
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return plan_once(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--trash") == 0) return plan_trash(argv[2], /*by_path=*/false);
    if (argc == 3 && std::strcmp(argv[1], "--paths") == 0) return plan_trash(argv[2], /*by_path=*/true);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it understood from argv, so whatever is left is a mistake
    // and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
