// The run over a confirmed plan, on the console's thread or the window's worker.
#include "wipe/run.h"

#include "lang/lang.h"
#include "os/process.h"
#include "wipe/texts.h"
#include "wipe/wipe.h"

namespace quelm {
namespace {

constexpr std::size_t WORKER_STACK = 2u << 20;

void record(Outcome& outcome, const PlanEntry& entry, EntryResult result) {
    if (result.kind != EntryResult::Kind::Failed && entry.old_content_may_remain) ++outcome.old_content_may_remain;
    switch (result.kind) {
        case EntryResult::Kind::Removed:
            ++outcome.deleted;
            break;
        case EntryResult::Kind::NameRemovedOnly:
            ++outcome.deleted;
            outcome.name_only.push_back(entry.path);
            break;
        case EntryResult::Kind::Failed:
            outcome.failures.push_back(Failure{entry.path, std::move(result.reason)});
            break;
        case EntryResult::Kind::GainedName:
            ++outcome.deleted;
            outcome.gained_name.push_back(entry.path);
            break;
    }
}

EntryResult from_removal(std::optional<std::string> reason) {
    return reason ? EntryResult::failed(std::move(*reason)) : EntryResult::removed();
}

Outcome every_entry_failed(const std::vector<PlanEntry>& entries, const std::string& reason) {
    Outcome outcome;
    outcome.failures.reserve(entries.size());
    for (const PlanEntry& e : entries) outcome.failures.push_back(Failure{e.path, reason});
    return outcome;
}

// Publishes into the shared record; the repaint request is made after the lock is released.
class ProgressObserver final : public RunObserver {
public:
    ProgressObserver(Progress& progress, const RepaintRequest& repaint) : progress_(progress), repaint_(repaint) {}

    void started(std::uint64_t entries, std::uint64_t bytes) override {
        {
            std::lock_guard lock(progress_.mutex);
            progress_.done = 0;
            progress_.total = entries;
            progress_.bytes_done = 0;
            progress_.bytes_total = bytes;
        }
        ask_repaint();
    }
    void chunk_written(std::uint64_t bytes) override {
        {
            std::lock_guard lock(progress_.mutex);
            progress_.bytes_done += bytes;
        }
        ask_repaint();
    }
    void entry_finished() override {
        {
            std::lock_guard lock(progress_.mutex);
            ++progress_.done;
        }
        ask_repaint();
    }
    bool stop_requested() override { return progress_.stop.load(); }
    void ask_repaint() {
        if (repaint_) repaint_();
    }

private:
    Progress& progress_;
    const RepaintRequest& repaint_;
};

}  // namespace

Outcome run_plan(const std::vector<PlanEntry>& entries, std::uint64_t bytes, RunObserver& observer) {
    auto created = RandomSource::create();
    if (auto* reason = std::get_if<std::string>(&created)) return every_entry_failed(entries, *reason);
    RandomSource& source = std::get<RandomSource>(created);
    // Makes the next chunk's keystream on the second core while a chunk is written.
    KeystreamPipeline pipeline;
    source.attach(&pipeline);

    observer.started(entries.size(), bytes);
    const ChunkCallback on_chunk = [&observer](std::uint64_t n) { observer.chunk_written(n); };
    const StopCheck stop = [&observer] { return observer.stop_requested(); };
    Outcome outcome;
    for (const PlanEntry& entry : entries) {
        EntryResult result;
        if (observer.stop_requested()) {
            // Not reached: said so, and counted like any other finished entry.
            record(outcome, entry, EntryResult::failed(std::string(wipe_text::INTERRUPTED_UNTOUCHED.pick())));
            observer.entry_finished();
            continue;
        }
        switch (entry.identity.kind) {
            case EntryKind::File:
                result = wipe_file(entry, source, on_chunk, stop);
                break;
            case EntryKind::Folder:
                result = from_removal(remove_entry(entry, source, /*as_folder=*/true));
                break;
            case EntryKind::Link:
                result = from_removal(remove_entry(entry, source, /*as_folder=*/false));
                break;
        }
        record(outcome, entry, std::move(result));
        observer.entry_finished();
    }
    source.attach(nullptr);
    return outcome;
}

bool start_window_run(Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint) {
    auto owned = std::make_shared<const Plan>(std::move(plan));
    auto body = [owned, progress, repaint] {
        Outcome outcome;
        {
            ProgressObserver observer(*progress, repaint);
            outcome = run_plan(owned->entries, owned->bytes, observer);
        }
        {
            std::lock_guard lock(progress->mutex);
            progress->result = std::move(outcome);
        }
        if (repaint) repaint();
    };
    if (os::start_detached_thread(std::move(body), WORKER_STACK)) return true;

    // Without a worker nothing was touched; the window must still see an end.
    Outcome none = every_entry_failed(owned->entries, std::string(wipe_text::NO_WORKER.pick()));
    {
        std::lock_guard lock(progress->mutex);
        progress->result = std::move(none);
    }
    if (repaint) repaint();
    return false;
}

}  // namespace quelm
