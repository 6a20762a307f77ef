// Which journal to checkpoint when, and what the report says about it.
#include "wipe/journal.h"

namespace quelm {

std::string journal_line(const JournalNote& note) { return journal_line(note, current_lang()); }

std::string journal_line(const JournalNote& note, Lang lang) {
    const std::string volume = os::to_display(note.volume);
    switch (note.kind) {
        case JournalNote::Kind::Cleared:
            return format_text(JOURNAL_CLEARED.pick(lang), {volume});
        case JournalNote::Kind::NeedsRoot:
            return format_text(JOURNAL_NEEDS_ROOT.pick(lang), {volume});
        case JournalNote::Kind::Unsupported:
            return format_text(JOURNAL_UNSUPPORTED.pick(lang), {volume});
        case JournalNote::Kind::NamesRemain:
            return format_text(JOURNAL_NAMES_REMAIN.pick(lang), {volume});
        case JournalNote::Kind::Failed:
            break;
    }
    const std::string error = note.error ? describe_io_error(*note.error, lang) : std::string();
    return format_text(JOURNAL_FAILED.pick(lang), {volume, error});
}

JournalSweep::~JournalSweep() {
    for (Volume& v : volumes_) journals_->close_journal(v.journal);
}

JournalSweep::Volume* JournalSweep::volume_of(const PlanEntry& entry) {
    if (journals_ == nullptr) return nullptr;
    for (Volume& v : volumes_)
        if (v.serial == entry.identity.volume_serial) return &v;
    Volume& v = volumes_.emplace_back();
    v.serial = entry.identity.volume_serial;
    if (const std::optional<PathString> folder = os::parent_path(entry.path))
        v.journal = journals_->open_journal(*folder, v.serial);
    return &v;
}

void JournalSweep::checkpoint(Volume& volume, bool zero_out) {
    os::Result<void> done = journals_->checkpoint(volume.journal, zero_out);
    if (!done && !volume.error) volume.error = std::move(done).error();
    volume.changed.clear();
}

void JournalSweep::before(const PlanEntry& entry) {
    Volume* v = volume_of(entry);
    if (v == nullptr || v->journal.access != os::JournalAccess::Clearable) return;
    // Its blocks are freed with it: what they held must be home before.
    if (entry.identity.kind == EntryKind::Folder && v->changed.contains(os::path_key(entry.path)))
        checkpoint(*v, /*zero_out=*/false);
}

void JournalSweep::after(const PlanEntry& entry, bool relies) {
    Volume* v = volume_of(entry);
    if (v == nullptr || v->journal.access != os::JournalAccess::Clearable) return;
    if (relies) ++v->relying;
    if (const std::optional<PathString> folder = os::parent_path(entry.path)) v->changed.insert(os::path_key(*folder));
}

std::vector<JournalNote> JournalSweep::finish() {
    std::vector<JournalNote> notes;
    for (Volume& v : volumes_) {
        JournalNote note;
        note.volume = v.journal.volume;
        switch (v.journal.access) {
            case os::JournalAccess::NotApplicable:
                continue;
            case os::JournalAccess::Clearable:
                checkpoint(v, /*zero_out=*/true);
                note.kind = v.error ? JournalNote::Kind::Failed : JournalNote::Kind::Cleared;
                note.error = v.error;
                if (v.error) note.content_kept = v.relying;
                break;
            case os::JournalAccess::NamesInMetadata:
                note.kind = JournalNote::Kind::NamesRemain;
                break;
            case os::JournalAccess::NeedsRoot:
                note.kind = JournalNote::Kind::NeedsRoot;
                break;
            case os::JournalAccess::Unsupported:
                note.kind = JournalNote::Kind::Unsupported;
                break;
        }
        notes.push_back(std::move(note));
    }
    for (Volume& v : volumes_) journals_->close_journal(v.journal);
    volumes_.clear();
    return notes;
}

}  // namespace quelm
