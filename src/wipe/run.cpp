// The run over a confirmed plan, on the console's thread or the window's worker.
#include "wipe/run.h"

#include "os/lease.h"
#include "os/process.h"
#include "wipe/wipe.h"

namespace quelm {
namespace {

constexpr std::size_t WORKER_STACK = 2u << 20;

void record(Outcome& outcome, const PlanEntry& entry, EntryResult result) {
    if (result.kind != EntryResult::Kind::Failed && entry.old_content_may_remain) ++outcome.old_content_may_remain;
    if (result.kind != EntryResult::Kind::Failed && result.opened_meanwhile)
        outcome.opened_meanwhile.push_back(entry.path);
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

EntryResult from_removal(Step removal) {
    return removal ? EntryResult::removed() : EntryResult::failed(std::move(removal).error());
}

Outcome every_entry_failed(const std::vector<PlanEntry>& entries, const Reason& reason) {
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

Outcome run_plan(const std::vector<PlanEntry>& entries, std::uint64_t bytes, os::Disk disk, RunObserver& observer) {
    auto created = RandomSource::create();
    if (!created) return every_entry_failed(entries, created.error());
    RandomSource& source = *created;
    // Makes the next chunk's keystream on the second core while a chunk is written.
    KeystreamPipeline pipeline;
    source.attach(&pipeline);

    // Before the first file is opened: a lease break must find its handler there.
    os::prepare_leases();
    observer.started(entries.size(), bytes);
    const WipeContext context{disk, source, observer};
    Outcome outcome;
    for (const PlanEntry& entry : entries) {
        EntryResult result;
        if (observer.stop_requested()) {
            // Not reached: said so, and counted like any other finished entry.
            record(outcome, entry, EntryResult::failed(Reason::of(ReasonKind::InterruptedUntouched)));
            observer.entry_finished();
            continue;
        }
        switch (entry.identity.kind) {
            case EntryKind::File:
                result = wipe_file(context, entry);
                break;
            case EntryKind::Folder:
                result = from_removal(remove_entry(context, entry, /*as_folder=*/true));
                break;
            case EntryKind::Link:
                result = from_removal(remove_entry(context, entry, /*as_folder=*/false));
                break;
        }
        record(outcome, entry, std::move(result));
        observer.entry_finished();
    }
    source.attach(nullptr);
    return outcome;
}

bool start_window_run(Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint, os::Disk disk) {
    auto owned = std::make_shared<const Plan>(std::move(plan));
    auto body = [owned, progress, repaint, disk] {
        Outcome outcome;
        {
            ProgressObserver observer(*progress, repaint);
            outcome = run_plan(owned->entries, owned->bytes, disk, observer);
        }
        {
            std::lock_guard lock(progress->mutex);
            progress->result = std::move(outcome);
        }
        if (repaint) repaint();
    };
    if (os::start_detached_thread(std::move(body), WORKER_STACK)) return true;

    // Without a worker nothing was touched; the window must still see an end.
    Outcome none = every_entry_failed(owned->entries, Reason::of(ReasonKind::NoWorker));
    {
        std::lock_guard lock(progress->mutex);
        progress->result = std::move(none);
    }
    if (repaint) repaint();
    return false;
}

}  // namespace quelm
