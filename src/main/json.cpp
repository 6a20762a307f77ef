#include "main/json.h"

#include <charconv>
#include <type_traits>

#include "lang/lang.h"
#include "lang/reason.h"
#include "os/console.h"
#include "plan/digest.h"
#include "plan/media.h"
#include "plan/openers.h"
#include "wipe/journal.h"

namespace quelm {
namespace {

constexpr char HEX[] = "0123456789abcdef";

std::string_view kind_code(EntryKind kind) {
    switch (kind) {
        case EntryKind::File:
            return "file";
        case EntryKind::Folder:
            return "folder";
        case EntryKind::Link:
            return "link";
    }
    return "";
}

std::string_view fate_code(ContentFate fate) {
    switch (fate) {
        case ContentFate::Overwritten:
            return "overwrite";
        case ContentFate::NameOnly:
            return "name_only";
        case ContentFate::None:
            return "none";
    }
    return "";
}

std::string_view medium_code(os::MediumKind kind) {
    switch (kind) {
        case os::MediumKind::InPlace:
            return "in_place";
        case os::MediumKind::CopyOnWrite:
            return "copy_on_write";
        case os::MediumKind::LogStructured:
            return "log_structured";
        case os::MediumKind::Overlay:
            return "overlay";
        case os::MediumKind::Compressed:
            return "compressed";
        case os::MediumKind::SolidState:
            return "solid_state";
        case os::MediumKind::Journalled:
            return "journalled";
        case os::MediumKind::Unknown:
            return "unknown";
        case os::MediumKind::AttributesKept:
            return "attributes_kept";
        case os::MediumKind::InlineData:
            return "inline_data";
        case os::MediumKind::NamesKept:
            return "names_kept";
    }
    return "";
}

std::string_view journal_code(JournalNote::Kind kind) {
    switch (kind) {
        case JournalNote::Kind::Cleared:
            return "cleared";
        case JournalNote::Kind::NeedsRoot:
            return "needs_root";
        case JournalNote::Kind::Unsupported:
            return "unsupported";
        case JournalNote::Kind::Failed:
            return "failed";
        case JournalNote::Kind::NamesRemain:
            return "names_remain";
    }
    return "";
}

std::string_view error_code(os::ErrorKind kind) {
    switch (kind) {
        case os::ErrorKind::NotFound:
            return "not_found";
        case os::ErrorKind::PermissionDenied:
            return "permission_denied";
        case os::ErrorKind::DirNotEmpty:
            return "dir_not_empty";
        case os::ErrorKind::AlreadyExists:
            return "already_exists";
        case os::ErrorKind::Interrupted:
            return "interrupted";
        case os::ErrorKind::Changed:
            return "changed";
        case os::ErrorKind::InUse:
            return "in_use";
        case os::ErrorKind::Unexpected:
            return "unexpected";
        case os::ErrorKind::ShortWrite:
            return "short_write";
        case os::ErrorKind::UnsafeFolder:
            return "unsafe_folder";
        case os::ErrorKind::Other:
            return "other";
        case os::ErrorKind::Count:
            break;
    }
    return "";
}

// What a run did to an entry that went: the result and, where there is one,
// what else a script should know.
std::string_view verification_code(Verification kind) {
    switch (kind) {
        case Verification::NotAsked:
            return "not_asked";
        case Verification::AtOldBlocks:
            return "at_old_blocks";
        case Verification::ByReadingBack:
            return "by_reading_back";
        case Verification::OldContentFound:
            return "old_content_found";
        case Verification::NotVerified:
            return "not_verified";
    }
    return "";
}

std::string_view unverified_code(Unverified why) {
    switch (why) {
        case Unverified::None:
            return "none";
        case Unverified::NotReadable:
            return "not_readable";
        case Unverified::CacheNotPassed:
            return "cache_not_passed";
        case Unverified::ReadFailed:
            return "read_failed";
        case Unverified::Stopped:
            return "stopped";
    }
    return "";
}

struct Done {
    std::string_view result;
    std::string_view note;  // empty: none
};
Done done_code(Removal removal) {
    switch (removal) {
        case Removal::Removed:
            return {"destroyed", ""};
        case Removal::NameRemovedOnly:
            return {"name_only", "hard_link"};
        case Removal::GainedName:
            return {"destroyed", "gained_name"};
        case Removal::ReadOnlyLayer:
            return {"content_may_remain", "read_only_layer"};
        case Removal::OpenedMeanwhile:
            return {"destroyed", "opened_meanwhile"};
    }
    return {"", ""};
}

bool untouched(const Reason& reason) {
    return leaves_untouched(reason.kind) && !reason.overwritten && reason.left_as.empty();
}

void emit(const JsonObject& object) { os::write_line(os::Stream::Out, object.str()); }

// Lines gathered into large writes: a plan of many entries is not one system call per line.
class Batch {
public:
    static constexpr std::size_t SIZE = 64u << 10;
    ~Batch() { os::write_text(os::Stream::Out, text_); }
    void add(const JsonObject& object) {
        object.append_to(text_);
        text_ += '\n';
        if (text_.size() >= SIZE) {
            os::write_text(os::Stream::Out, text_);
            text_.clear();
        }
    }

private:
    std::string text_;
};

// The reason's code, the system's error (its kind and number) where it has one, and the sentence.
JsonObject& with_reason(JsonObject& object, const Reason& reason) {
    object.text("reason", reason_code(reason.kind));
    if (reason.error) {
        object.text("error", error_code(reason.error->kind)).number("error_code", static_cast<std::uint32_t>(reason.error->code));
    } else {
        object.null("error").null("error_code");
    }
    return object.text("text", describe(reason));
}

// A failed entry of the run; whether it was left as it was.
bool write_failure(const PathString& path, const Reason& reason) {
    const bool left = untouched(reason);
    JsonObject object("result");
    object.path("path", path).text("result", left ? "not_touched" : "failed");
    with_reason(object, reason).boolean("overwritten", reason.overwritten);
    emit(object);
    return left;
}

}  // namespace

namespace {

// Appends `utf8` as a JSON string literal: runs of plain characters at once.
void append_json_string(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t plain = 0;  // start of the run not yet appended
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F) continue;
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += HEX[byte >> 4];
                out += HEX[byte & 0xF];
        }
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
    out += '"';
}

}  // namespace

std::string json_string(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    append_json_string(out, utf8);
    return out;
}

JsonObject::JsonObject(std::string_view type) {
    out_.reserve(320);
    out_ += "{\"type\":";
    append_json_string(out_, type);
}

void JsonObject::key(std::string_view name) {
    out_ += ',';
    append_json_string(out_, name);
    out_ += ':';
}

JsonObject& JsonObject::text(std::string_view name, std::string_view utf8) {
    key(name);
    append_json_string(out_, utf8);
    return *this;
}

namespace {
void append_decimal(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}
}  // namespace

JsonObject& JsonObject::number(std::string_view name, std::uint64_t value) {
    key(name);
    append_decimal(out_, value);
    return *this;
}

JsonObject& JsonObject::big_number(std::string_view name, std::uint64_t value) {
    key(name);
    out_ += '"';
    append_decimal(out_, value);
    out_ += '"';
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::null(std::string_view name) {
    key(name);
    out_ += "null";
    return *this;
}

JsonObject& JsonObject::path(std::string_view name, os::PathView path) {
    const bool valid = os::is_valid_unicode(path);
    if constexpr (sizeof(os::PathChar) == 1) {
        // Valid UTF-8 bytes are the text already.
        if (valid) return text(name, std::string_view(reinterpret_cast<const char*>(path.data()), path.size()));
    }
    text(name, os::to_utf8(path));
    if (valid) return *this;
    std::string hex;
    hex.reserve(path.size() * sizeof(os::PathChar) * 2);
    for (const os::PathChar unit : path) {
        const auto value = static_cast<std::make_unsigned_t<os::PathChar>>(unit);
        for (std::size_t i = 0; i < sizeof(os::PathChar); ++i) {
            const auto byte = static_cast<unsigned>((value >> (8 * i)) & 0xFF);
            hex += HEX[byte >> 4];
            hex += HEX[byte & 0xF];
        }
    }
    return text(std::string(name) + "_bytes", hex);
}

void write_plan_json(const Plan& plan) {
    Batch batch;
    for (const PlanEntry& entry : plan.entries) {
        const FileIdentity& id = entry.identity;
        JsonObject object("entry");
        object.text("kind", kind_code(id.kind)).path("path", entry.path).number("size", id.size);
        object.text("content", fate_code(content_fate(entry))).boolean("read_only_layer", entry.read_only_layer);
        if (entry.old_content_may_remain && entry.medium) {
            object.text("medium", medium_code(plan.media[*entry.medium].kind));
        } else {
            object.null("medium");
        }
        object.big_number("volume", id.volume_serial).big_number("file_index", id.file_index);
        object.big_number("birth_time", id.birth_time).big_number("handle_digest", id.handle_digest);
        object.number("links", id.link_count);
        batch.add(object);
    }
    for (const Skipped& item : plan.skipped) {
        JsonObject object("refusal");
        object.path("path", item.path);
        batch.add(with_reason(object, item.reason));
    }
    for (const os::Medium& medium : plan.media) {
        JsonObject object("medium");
        object.path("volume", medium.volume).text("kind", medium_code(medium.kind));
        object.text("file_system", medium.file_system).text("text", medium_note(medium));
        batch.add(object);
    }
    for (const PathString& volume : plan.openers_unseen) {
        JsonObject object("openers_unseen");
        batch.add(object.path("volume", volume).text("text", unseen_openers_note(volume)));
    }
}

void write_plan_summary_json(const Plan& plan, std::string_view digest) {
    JsonObject summary("plan");
    summary.number("entries", plan.entries.size()).number("files", plan.files).number("folders", plan.folders);
    summary.number("links", plan.links).number("hardlinked", plan.hardlinked);
    summary.number("read_only_layer", plan.read_only_layer).number("bytes", plan.bytes);
    summary.number("refusals", plan.skipped.size()).text("digest", digest);
    emit(summary);
}

void write_mismatch_json(std::string_view digest, std::string_view confirmed) {
    emit(JsonObject("mismatch").text("digest", digest).text("confirmed", confirmed));
}

void JsonReport::entry(const PlanEntry& entry, const EntryResult& result) {
    ++told_;
    if (!result) {
        not_touched_ += write_failure(entry.path, result.error());
        return;
    }
    Done done = done_code(result->how);
    // Gone, but the medium may keep the old bytes elsewhere, or the read-back found them at their old place.
    if ((entry.old_content_may_remain || result->verified.kind == Verification::OldContentFound) &&
        done.result == "destroyed")
        done.result = "content_may_remain";
    // Gone with its content, but its old names stay readable in the volume's folders.
    if (entry.names_may_remain && done.result == "destroyed" && done.note.empty()) done.note = "names_may_remain";
    JsonObject object("result");
    object.path("path", entry.path).text("result", done.result);
    if (done.note.empty()) {
        object.null("note");
    } else {
        object.text("note", done.note);
    }
    object.text("verification", verification_code(result->verified.kind));
    if (result->verified.kind == Verification::NotVerified) {
        object.text("not_verified", unverified_code(result->verified.why));
        object.text("not_verified_text", pick(unverified_text(result->verified.why)));
    }
    emit(object);
}

void JsonReport::finish(const Outcome& outcome, bool stopped, int status) {
    if (told_ == 0) {
        for (const Failure& failure : outcome.failures) not_touched_ += write_failure(failure.path, failure.reason);
    }
    for (const JournalNote& note : outcome.journals) {
        JsonObject object("journal");
        object.path("volume", note.volume).text("state", journal_code(note.kind)).text("text", journal_line(note));
        object.number("content_kept", note.content_kept);
        emit(object);
    }
    JsonObject summary("report");
    summary.number("deleted", outcome.deleted).number("securely_deleted", securely_deleted(outcome));
    summary.number("old_content_may_remain", outcome.old_content_may_remain);
    summary.number("names_may_remain", outcome.names_may_remain);
    summary.number("verified_at_old_blocks", outcome.verified_at_old_blocks);
    summary.number("verified_by_reading_back", outcome.verified_by_reading_back);
    summary.number("not_verified", outcome.not_verified.size());
    summary.number("name_only", outcome.name_only.size()).number("failed", outcome.failures.size());
    summary.number("not_touched", not_touched_).boolean("stopped", stopped).number("status", status);
    emit(summary);
}

}  // namespace quelm
