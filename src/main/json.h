#pragma once
// The plan and the run's report as JSON Lines on standard output: one object
// per line, UTF-8, for scripts. Field names stay as they are; the README and
// the man page list them.

#include <cstdint>
#include <string>
#include <string_view>

#include "os/path.h"
#include "plan/plan.h"
#include "wipe/run.h"

namespace quelm {

// One JSON object, written field by field.
class JsonObject {
public:
    explicit JsonObject(std::string_view type);

    JsonObject& text(std::string_view name, std::string_view utf8);
    JsonObject& number(std::string_view name, std::uint64_t value);
    // A 64-bit number that a script's doubles could not hold, as a decimal text.
    JsonObject& big_number(std::string_view name, std::uint64_t value);
    JsonObject& boolean(std::string_view name, bool value);
    JsonObject& null(std::string_view name);
    // `name` as text; where the path is not valid Unicode (an invalid UTF-8
    // byte on Linux, an unpaired surrogate on Windows) also `name`_bytes: its
    // exact native units in hexadecimal (UTF-16LE on Windows).
    JsonObject& path(std::string_view name, os::PathView path);

    // The object, without a line break.
    std::string str() const { return out_ + '}'; }
    void append_to(std::string& out) const {
        out += out_;
        out += '}';
    }

private:
    void key(std::string_view name);
    std::string out_;
};

// `utf8` as a JSON string literal, quotes included.
std::string json_string(std::string_view utf8);

// The plan: each entry, refusal and volume note.
void write_plan_json(const Plan& plan);
// The plan's last object: its counts and `digest`.
void write_plan_summary_json(const Plan& plan, std::string_view digest);

// Why a run did not start: the fresh plan's digest is not `confirmed`.
void write_mismatch_json(std::string_view digest, std::string_view confirmed);

// The run's report as it happens: one object per entry as it ends, then the
// volumes' journals and a last object with the counts and the exit status.
class JsonReport {
public:
    void entry(const PlanEntry& entry, const EntryResult& result);
    // Results the run gave without telling its observer (no random source:
    // every entry failed before the first one was reached), the journals and the counts.
    void finish(const Outcome& outcome, bool stopped, int status);

private:
    std::uint64_t told_ = 0;
    std::uint64_t not_touched_ = 0;
};

}  // namespace quelm
