#pragma once
// Refusals as the planning tests compare them: the kind, its arguments and
// the system's error (by kind and code), never the sentence.

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lang/reason.h"

namespace quelm::test {

inline const char* kind_name(ReasonKind kind) {
    switch (kind) {
        case ReasonKind::IoError:
            return "IoError";
        case ReasonKind::NotConcrete:
            return "NotConcrete";
        case ReasonKind::NoWorkingDir:
            return "NoWorkingDir";
        case ReasonKind::NoFileName:
            return "NoFileName";
        case ReasonKind::NoParent:
            return "NoParent";
        case ReasonKind::CannotResolve:
            return "CannotResolve";
        case ReasonKind::Root:
            return "Root";
        case ReasonKind::InvalidPath:
            return "InvalidPath";
        case ReasonKind::Home:
            return "Home";
        case ReasonKind::Standard:
            return "Standard";
        case ReasonKind::SystemArea:
            return "SystemArea";
        case ReasonKind::SystemFolder:
            return "SystemFolder";
        case ReasonKind::MountPoint:
            return "MountPoint";
        case ReasonKind::NotReadable:
            return "NotReadable";
        case ReasonKind::ItemError:
            return "ItemError";
        case ReasonKind::OtherVolume:
            return "OtherVolume";
        case ReasonKind::NoRandomSource:
            return "NoRandomSource";
        case ReasonKind::OverwriteFailed:
            return "OverwriteFailed";
        case ReasonKind::SyncFailed:
            return "SyncFailed";
        case ReasonKind::Changed:
            return "Changed";
        case ReasonKind::NoEntryFolder:
            return "NoEntryFolder";
        case ReasonKind::NotEmpty:
            return "NotEmpty";
        case ReasonKind::Grew:
            return "Grew";
        case ReasonKind::OpenedDuringOverwrite:
            return "OpenedDuringOverwrite";
        case ReasonKind::InUse:
            return "InUse";
        case ReasonKind::StillPresent:
            return "StillPresent";
        case ReasonKind::NoWorker:
            return "NoWorker";
        case ReasonKind::InterruptedPartly:
            return "InterruptedPartly";
        case ReasonKind::InterruptedUntouched:
            return "InterruptedUntouched";
        case ReasonKind::ReadBackDiffers:
            return "ReadBackDiffers";
        case ReasonKind::NameCannotGo:
            return "NameCannotGo";
        case ReasonKind::NameLocked:
            return "NameLocked";
        case ReasonKind::StickyName:
            return "StickyName";
        case ReasonKind::NoRoomToOverwrite:
            return "NoRoomToOverwrite";
        case ReasonKind::Count:
            return "Count";
    }
    return "?";
}

struct Refusal {
    Reason reason;

    friend bool operator==(const Refusal& a, const Refusal& b) {
        const std::optional<os::OsError>& ea = a.reason.error;
        const std::optional<os::OsError>& eb = b.reason.error;
        // Two absent errors match, and one absent error never matches a present one. The has_value
        // test comes first, so once ea is known to be set, eb is set too and both can be
        // dereferenced.
        const bool same_error =
            ea.has_value() == eb.has_value() && (!ea || (ea->kind == eb->kind && ea->code == eb->code));
        return a.reason.kind == b.reason.kind && a.reason.args == b.reason.args && same_error &&
               a.reason.left_as == b.reason.left_as;
    }
    // "ItemError(/w/a.txt; error 5)": what a failed comparison shows.
    friend void PrintTo(const Refusal& r, std::ostream* os) {
        *os << kind_name(r.reason.kind) << "(";
        // Stays empty until an argument is written, so a refusal with just an error prints as
        // "NotReadable(error 5)" and one with neither as "Home()".
        const char* sep = "";
        for (const std::string& arg : r.reason.args) {
            *os << sep << arg;
            sep = "; ";
        }
        if (r.reason.error) *os << sep << "error " << r.reason.error->code;
        *os << ")";
    }
};

inline Refusal refusal(const Reason& reason) { return {reason}; }
inline Refusal refusal(ReasonKind kind, std::vector<std::string> args = {}) {
    return {Reason::of(kind, std::move(args))};
}
inline Refusal refusal(ReasonKind kind, os::OsError error, std::vector<std::string> args = {}) {
    return {Reason::of(kind, std::move(error), std::move(args))};
}

// The refusal of an item missing on a real disk, whatever code the system gave.
inline bool is_missing(const Reason& reason) {
    // An IoError that carries arguments does not match, and the error must be present before its
    // kind is read.
    return reason.kind == ReasonKind::IoError && reason.args.empty() && reason.error &&
           reason.error->kind == os::ErrorKind::NotFound;
}

// A row's description as a test name: "an item cannot be probed" -> "AnItemCannotBeProbed".
inline std::string test_name(std::string_view what) {
    std::string name;
    bool word_start = true;
    for (char c : what) {
        if (c == '\'') continue;  // "parent's" is one word
        // The cast is needed because isalnum is undefined for negative char values. A run of
        // separators starts one new word, and digits are kept: "8.3 names" gives "83Names".
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            word_start = true;
            continue;
        }
        // Later letters keep their case, so "under Wine" becomes "UnderWine". gtest needs the
        // names within a suite to be unique, so descriptions must differ in more than punctuation.
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return name;
}

}  // namespace quelm::test
