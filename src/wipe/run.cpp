// The run over a confirmed plan, on the console's thread or the window's worker.
#include "wipe/run.h"

#include <atomic>

#include "os/process.h"
#include "wipe/verify.h"
#include "wipe/wipe.h"

namespace quelm {
namespace {

// Carries out a plan entry by entry and gathers what became of each one in an Outcome. run_plan
// sets up the random source, hands each entry to the wiping or removal code by its kind, and
// passes the result through record. start_window_run puts the same loop on a detached thread,
// where ProgressObserver copies progress into a record shared under its mutex, and the finished
// Outcome is published there last.
constexpr std::size_t WORKER_STACK = 2u << 20;

// Records the entry's result; returns whether it counts as securely deleted.
bool record(Outcome& outcome, const PlanEntry& entry, EntryResult result) {
    if (!result) {
        outcome.failures.push_back(Failure{entry.path, std::move(result).error()});
        return false;
    }
    const Verified& verified = result->verified;
    // Each deletion is counted apart for one reason at most, the gravest; a
    // hard link's name is counted in name_only. An overwrite that went
    // elsewhere (old content found at its old place) keeps the content too.
    const bool hard_link = *result == Removal::NameRemovedOnly;
    const bool content_kept =
        !hard_link && (entry.old_content_may_remain || verified.kind == Verification::OldContentFound);
    const bool names_kept = !hard_link && !content_kept && entry.names_may_remain;
    if (content_kept) ++outcome.old_content_may_remain;
    if (names_kept) ++outcome.names_may_remain;
    const bool secure = !hard_link && !content_kept && !names_kept;
    ++outcome.deleted;
    switch (verified.kind) {
        case Verification::NotAsked:
            break;
        case Verification::AtOldBlocks:
            ++outcome.verified_at_old_blocks;
            break;
        case Verification::ByReadingBack:
            ++outcome.verified_by_reading_back;
            break;
        case Verification::OldContentFound:
            outcome.old_content_found.push_back(entry.path);
            break;
        case Verification::NotVerified:
            outcome.not_verified.push_back({entry.path, verified.why});
            break;
    }
    switch (result->how) {
        case Removal::Removed:
            break;
        case Removal::NameRemovedOnly:
            outcome.name_only.push_back(entry.path);
            break;
        case Removal::GainedName:
            outcome.gained_name.push_back(entry.path);
            break;
        case Removal::ReadOnlyLayer:
            outcome.read_only_layer.push_back(entry.path);
            break;
        case Removal::OpenedMeanwhile:
            outcome.opened_meanwhile.push_back(entry.path);
            break;
    }
    return secure;
}

EntryResult from_removal(Step removal) {
    if (!removal) return std::move(removal).error();
    return Removed{Removal::Removed};
}

// The entry destroyed by the step its kind takes.
EntryResult destroy(const WipeContext& context, const PlanEntry& entry) {
    if (entry.identity.kind == EntryKind::File) return wipe_file(context, entry);
    return from_removal(remove_entry(context, entry, /*as_folder=*/entry.identity.kind == EntryKind::Folder));
}

Outcome every_entry_failed(const std::vector<PlanEntry>& entries, const Reason& reason) {
    Outcome outcome;
    outcome.failures.reserve(entries.size());
    for (const PlanEntry& e : entries) outcome.failures.push_back(Failure{e.path, reason});
    return outcome;
}

// Passes every notification on, and remembers whether the entry in hand had
// attribute values overwritten.
class AttributeWatch final : public RunObserver {
public:
    explicit AttributeWatch(RunObserver& inner) : inner_(inner) {}
    void started(std::uint64_t entries, std::uint64_t bytes) override { inner_.started(entries, bytes); }
    void chunk_written(std::uint64_t bytes) override { inner_.chunk_written(bytes); }
    void chunk_verified(std::uint64_t bytes) override { inner_.chunk_verified(bytes); }
    void attributes_overwritten() override {
        overwritten = true;
        inner_.attributes_overwritten();
    }
    void entry_finished() override { inner_.entry_finished(); }
    bool stop_requested() override { return inner_.stop_requested(); }
    bool overwritten = false;

private:
    RunObserver& inner_;
};

// Publishes into the shared record; the repaint request is made after the lock is released.
class ProgressObserver final : public RunObserver {
public:
    // Keeps references only, so the progress record and the callback must outlive the observer;
    // the worker's closure holds both.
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
        // The callback may be empty. It runs with the lock released, so it can take the mutex
        // itself without deadlocking.
        if (repaint_) repaint_();
    }

private:
    Progress& progress_;
    const RepaintRequest& repaint_;
};

}  // namespace

BiText unverified_text(Unverified why) {
    switch (why) {
        case Unverified::NotReadable:
            return {"this user may not read the file", "dieser Benutzer darf die Datei nicht lesen"};
        case Unverified::CacheNotPassed:
            return {"the file system cannot read past its cache",
                    "das Dateisystem kann nicht an seinem Zwischenspeicher vorbei lesen"};
        case Unverified::ReadFailed:
            return {"reading it back failed", "das Zur\u00fccklesen schlug fehl"};
        case Unverified::Stopped:
        case Unverified::None:
            break;
    }
    return {"stopped during the read-back; the content is overwritten",
            "beim Zur\u00fccklesen angehalten; der Inhalt ist \u00fcberschrieben"};
}

Outcome run_plan(const std::vector<PlanEntry>& entries, std::uint64_t bytes, os::Disk disk, os::EntropySource& entropy,
                 RunObserver& observer, os::ReadBackDisk* verify_with) {
    auto created = RandomSource::create(entropy);
    if (!created) return every_entry_failed(entries, created.error());
    RandomSource& source = *created;
    // Makes the next chunk's keystream on the second core while a chunk is written.
    KeystreamPipeline pipeline;
    source.attach(&pipeline);

    // Before the first file is opened: a lease break must find its handler there.
    disk.overwrite.prepare_leases();
    AttributeWatch watch(observer);
    // Buffers for reading back, allocated once; the read-back is a second pass over the bytes.
    std::optional<ReadBack> read_back;
    if (verify_with) read_back.emplace(*verify_with);
    watch.started(entries.size(), verify_with ? 2 * bytes : bytes);
    const WipeContext context{disk, source, watch, read_back ? &*read_back : nullptr};
    JournalSweep journals(disk.journal);
    Outcome outcome;
    for (const PlanEntry& entry : entries) {
        if (watch.stop_requested()) {
            // Not reached: said so, and counted like any other finished entry.
            EntryResult untouched = Reason::of(ReasonKind::InterruptedUntouched);
            observer.entry_result(entry, untouched);
            record(outcome, entry, std::move(untouched));
            watch.entry_finished();
            continue;
        }
        journals.before(entry);
        watch.overwritten = false;
        EntryResult result = destroy(context, entry);
        observer.entry_result(entry, result);
        const bool secure = record(outcome, entry, std::move(result));
        journals.after(entry, /*relies=*/secure && (entry.relies_on_journal_clear || watch.overwritten));
        watch.entry_finished();
    }
    // A stopped run too: what it did reach is cleared.
    outcome.journals = journals.finish();
    for (const JournalNote& note : outcome.journals) outcome.journal_kept += note.content_kept;
    source.attach(nullptr);
    return outcome;
}

namespace {
std::atomic<int> workers_running{0};
}  // namespace

bool window_runs_in_flight() { return workers_running.load() != 0; }

bool start_window_run(Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint, os::Disk disk,
                      os::EntropySource& entropy, os::ReadBackDisk* verify_with) {
    auto owned = std::make_shared<const Plan>(std::move(plan));
    auto body = [owned, progress, repaint, disk, &entropy, verify_with] {
        struct Running {
            ~Running() { --workers_running; }
        } running;
        Outcome outcome;
        {
            ProgressObserver observer(*progress, repaint);
            outcome = run_plan(owned->entries, owned->bytes, disk, entropy, observer, verify_with);
        }
        {
            std::lock_guard lock(progress->mutex);
            progress->result = std::move(outcome);
        }
        if (repaint) repaint();
    };
    ++workers_running;
    if (os::start_detached_thread(std::move(body), WORKER_STACK)) return true;
    --workers_running;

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
