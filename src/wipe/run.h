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
    // Of `deleted`, those on a volume whose folders keep removed names readable.
    std::uint64_t names_may_remain = 0;
    // Of `deleted`, those whose content or attribute values a journal that
    // could not be cleared may still hold (the sum over `journals`).
    std::uint64_t journal_kept = 0;
    // Of `deleted`: names removed whose content stays under another name (hard link).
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

// Only where the old bytes were reached, and no other name keeps them, is a
// deletion a secure one.
inline std::uint64_t securely_deleted(const Outcome& outcome) {
    return outcome.deleted - outcome.old_content_may_remain - outcome.names_may_remain - outcome.journal_kept -
           outcome.name_only.size();
}
// Whether a report says how many were securely deleted: not when every
// deletion is counted apart, which is said instead.
inline bool reports_securely_deleted(const Outcome& outcome) {
    return securely_deleted(outcome) != 0 || securely_deleted(outcome) == outcome.deleted;
}
// Whether the run kept every promise its plan made: no entry failed, and no
// journal it was to clear stayed as it was.
inline bool run_succeeded(const Outcome& outcome) {
    if (!outcome.failures.empty()) return false;
    for (const JournalNote& note : outcome.journals)
        if (note.kind == JournalNote::Kind::Failed) return false;
    return true;
}

// The report's count of `name_only`; {count}.
inline constexpr BiText HARD_LINKS_KEPT{
    "{count} deleted; its content stays under another name (hard link):",
    "{count} gel\u00f6scht; der Inhalt bleibt unter einem anderen Namen erhalten (Hardlink):"};
// The report's count of `names_may_remain`; {count}.
inline constexpr BiText NAMES_MAY_REMAIN{
    "{count} entries deleted, but their names stay readable on the medium (see the note above).",
    "{count} Eintr\u00e4ge gel\u00f6scht, ihre Namen bleiben aber auf dem Datentr\u00e4ger lesbar (siehe Hinweis "
    "oben)."};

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
