#pragma once
// Why an item was refused or not destroyed: which sentence, and what goes
// into it. The engine hands these up; only the front ends make them into
// text, in the language of the moment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/lang.h"
#include "os/result.h"

namespace quelm {

enum class ReasonKind : std::uint8_t {
    // The system's error alone.
    IoError,

    // Resolution of a given path.
    NotConcrete,
    NoWorkingDir,  // error
    NoFileName,
    NoParent,
    CannotResolve,  // error

    // The protection rules.
    Root,
    InvalidPath,
    Home,
    Standard,  // args: the folder's name
    SystemArea,
    SystemFolder,
    MountPoint,

    // The folder walk.
    NotReadable,  // args: the folder; error
    ItemError,    // args: the item; error
    OtherVolume,  // args: the item

    // Destroying an entry.
    NoRandomSource,   // error: the run found no key, so nothing was touched
    OverwriteFailed,  // error
    SyncFailed,       // error
    Changed,
    NoEntryFolder,  // the entry's folder cannot be named (worded as NoParent)
    NotEmpty,
    Grew,
    OpenedDuringOverwrite,
    InUse,  // error
    StillPresent,
    NoWorker,
    InterruptedPartly,
    InterruptedUntouched,
    ReadBackDiffers,  // the overwrite read back is not what was written

    // Planning: the name could not be removed after the content is destroyed.
    NameCannotGo,  // args: the item; error
    NameLocked,    // args: the immutable or append-only item or folder
    StickyName,    // args: the item
    NoRoomToOverwrite,  // a file whose holes are not known would not fit on its volume

    Count,  // not a kind: how many there are, so that a table of every kind cannot miss one
};

struct Reason {
    ReasonKind kind = ReasonKind::IoError;
    std::vector<std::string> args;     // paths and names, already in display form
    std::optional<os::OsError> error;  // the system's error, for the kinds that carry one
    std::string left_as;               // the random name the item was left under; empty: its own
    bool overwritten = false;          // the content was destroyed before the step that failed

    static Reason of(ReasonKind kind, std::vector<std::string> args = {}) {
        return {kind, std::move(args), {}, {}, false};
    }
    static Reason of(ReasonKind kind, os::OsError error, std::vector<std::string> args = {}) {
        return {kind, std::move(args), std::move(error), {}, false};
    }
    static Reason io(os::OsError error) { return of(ReasonKind::IoError, std::move(error)); }
};

// The kind's name for scripts ("not_empty"): the same in every language.
std::string_view reason_code(ReasonKind kind);
// Whether a run's failure of this kind leaves the item as it was planned
// ("changed since confirmation", "interrupted – not touched").
bool leaves_untouched(ReasonKind kind);

// The one-line sentence in the current language, or in `lang`.
std::string describe(const Reason& reason);
std::string describe(const Reason& reason, Lang lang);

}  // namespace quelm
