#pragma once
// The plan's digest: a SHA-256 over a canonical form of what a run of it
// would do, so that a run confirmed by a digest deletes exactly the plan that
// was reviewed, or nothing.

#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "plan/plan.h"

namespace quelm {

// What becomes of an entry's content in a run.
enum class ContentFate : std::uint8_t {
    Overwritten = 1,
    NameOnly = 2,  // other names keep it, or it lies in a read-only layer
    None = 3,      // folders and links have none
};
ContentFate content_fate(const PlanEntry& entry);

// Every entry (kind, exact path, identity, size, link count, what becomes of
// its content) and every refusal (exact path, reason kind, its arguments and
// the system's error code), in plan order. Every field is prefixed by its
// length, so no two plans share a form; nothing in it depends on the
// language or the time of planning.
std::string canonical_form(const Plan& plan);

// The SHA-256 of the canonical form in 64 lower-case hexadecimal digits.
// Fails only where the platform cannot hash.
os::Result<std::string> plan_digest(const Plan& plan);

// `text` as a digest in the form plan_digest writes (lower case), or nullopt
// when it is not 64 hexadecimal digits.
std::optional<std::string> parse_digest(std::string_view text);

}  // namespace quelm
