#pragma once
// Working through a confirmed plan.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lang/reason.h"
#include "os/fs.h"
#include "os/readback.h"
#include "plan/plan.h"
#include "wipe/journal.h"
#include "wipe/wipe.h"

namespace quelm {

struct Failure {
    PathString path;  // the plan's path, never a random name
    Reason reason;
};

struct Outcome {
    std::uint64_t deleted = 0;
    // Of `deleted`, those on a medium that may keep their old content elsewhere.
    std::uint64_t old_content_may_remain = 0;
    std::vector<PathString> name_only;
    std::vector<Failure> failures;
    // Overwritten and removed, but a name made during the overwrite still
    // holds the file; each is also counted in `deleted`. Plan order.
    std::vector<PathString> gained_name;
    // Names removed whose content lies in a read-only layer and was not
    // overwritten; each is also counted in `deleted` and `old_content_may_remain`. Plan order.
    std::vector<PathString> read_only_layer;
    // The journal of each volume the run reached that keeps one: cleared, or why not.
    std::vector<JournalNote> journals;
    // Overwritten and removed, though another program opened the file during
    // the overwrite (it was let in only once the content was overwritten);
    // each is also counted in `deleted`. Plan order.
    std::vector<PathString> opened_meanwhile;

    // With verification: how the overwrite of each deleted file was checked.
    std::uint64_t verified_at_old_blocks = 0;
    std::uint64_t verified_by_reading_back = 0;
    // Read back as written, but the old places on the disk hold other data:
    // the overwrite went elsewhere. Each is also counted in `old_content_may_remain`. Plan order.
    std::vector<PathString> old_content_found;
    struct NotVerified {
        PathString path;
        Unverified why;
    };
    // Deleted, but not verified. Plan order.
    std::vector<NotVerified> not_verified;
};

// Only where the old bytes were reached is a deletion a secure one.
inline std::uint64_t securely_deleted(const Outcome& outcome) {
    return outcome.deleted - outcome.old_content_may_remain;
}
// Whether a report says how many were securely deleted: not when every
// deletion may have left its old content behind, which is said instead.
inline bool reports_securely_deleted(const Outcome& outcome) {
    return securely_deleted(outcome) != 0 || outcome.old_content_may_remain == 0;
}

// The report's count of `securely_deleted`; {deleted}.
inline constexpr BiText SECURELY_DELETED{"{deleted} entries securely deleted.",
                                         "{deleted} Eintr\u00e4ge sicher gel\u00f6scht."};
// The report's line for each of `gained_name`; {path}.
inline constexpr BiText GAINED_NAME{
    "{path} \u2013 gained another name while being overwritten: its content is overwritten, the other name remains",
    "{path} \u2013 bekam beim \u00dcberschreiben einen weiteren Namen: der Inhalt ist \u00fcberschrieben, der "
    "andere Name bleibt"};

// The report's line for each of `opened_meanwhile`; {path}.
inline constexpr BiText OPENED_MEANWHILE{
    "{path} \u2013 another program opened it during the overwrite; it got at the file only after the content was "
    "overwritten",
    "{path} \u2013 ein anderes Programm hat es w\u00e4hrend des \u00dcberschreibens ge\u00f6ffnet; es kam erst nach "
    "dem \u00dcberschreiben des Inhalts an die Datei"};

// The report's counts and lines of the verification.
inline constexpr BiText VERIFIED_AT_OLD_BLOCKS{"  verified at the old blocks: {count}",
                                               "  an den alten Bl\u00f6cken gepr\u00fcft: {count}"};
inline constexpr BiText VERIFIED_BY_READING_BACK{"  verified by reading the file back: {count}",
                                                 "  durch Zur\u00fccklesen der Datei gepr\u00fcft: {count}"};
inline constexpr BiText NOT_VERIFIED_COUNT{"  not verified: {count}", "  nicht gepr\u00fcft: {count}"};
// For each of `old_content_found`; {path}.
inline constexpr BiText OLD_CONTENT_FOUND{
    "{path} \u2013 old content found at its old place on the disk",
    "{path} \u2013 alter Inhalt an seiner alten Stelle auf der Platte gefunden"};
// For each of `not_verified`; {path}, {reason}.
inline constexpr BiText NOT_VERIFIED{"{path} \u2013 not verified: {reason}",
                                     "{path} \u2013 nicht gepr\u00fcft: {reason}"};
// Why an overwrite was not verified, as NOT_VERIFIED says it.
BiText unverified_text(Unverified why);

// Destroys the entries in order on `disk`, with one keystream keyed from
// `entropy` (the operating system's random source). With `verify_with`
// each overwrite is read back through it before the file is cut.
Outcome run_plan(const std::vector<PlanEntry>& entries, std::uint64_t bytes, os::Disk disk, os::EntropySource& entropy,
                 RunObserver& observer, os::ReadBackDisk* verify_with = nullptr);

// Shared by the window and its worker; every field is guarded by `mutex`.
struct Progress {
    std::mutex mutex;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::optional<Outcome> result;
    // Whether the run reads each overwrite back; set before it starts.
    bool verify = false;
    // Set by the window to stop the run (its close); read by the worker without the mutex.
    std::atomic<bool> stop{false};
};

// Asks the window for a repaint; callable from any thread.
using RepaintRequest = std::function<void()>;

// Starts a detached worker (2 MiB stack) that runs `plan` on `disk` with a key
// from `entropy` (both must outlive it) and publishes into `progress`.
// Returns false if the thread could not be created.
bool start_window_run(Plan plan, std::shared_ptr<Progress> progress, RepaintRequest repaint, os::Disk disk,
                      os::EntropySource& entropy, os::ReadBackDisk* verify_with = nullptr);
// Whether a worker started so is still running: the process must then end
// without running the destructors of what the worker uses.
bool window_runs_in_flight();

}  // namespace quelm
