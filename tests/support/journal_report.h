#pragma once
// What a run's report says about the journal of a volume, for tests that
// compare the report whole: the line the program adds for the volume that
// holds a folder (as root on an ext4 volume with a journal, for one), or none.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "os/journal.h"
#include "support/temp_dir.h"
#include "wipe/journal.h"

namespace quelm::test {

// The line with `line_end`, or "" where the volume gets none.
inline std::string journal_report_line(const std::filesystem::path& folder, const std::string& line_end) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return {};
    os::JournalDisk& journals = os::real_journal();
    os::JournalVolume volume = journals.open_journal(path_string(folder), st.st_dev);
    JournalNote note;
    note.volume = volume.volume;
    const os::JournalAccess access = volume.access;
    journals.close_journal(volume);
    switch (access) {
        case os::JournalAccess::NotApplicable: return {};
        case os::JournalAccess::Clearable: note.kind = JournalNote::Kind::Cleared; break;
        case os::JournalAccess::NeedsRoot: note.kind = JournalNote::Kind::NeedsRoot; break;
        case os::JournalAccess::Unsupported: note.kind = JournalNote::Kind::Unsupported; break;
        case os::JournalAccess::NamesInMetadata: note.kind = JournalNote::Kind::NamesRemain; break;
    }
    return journal_line(note) + line_end;
}

}  // namespace quelm::test
