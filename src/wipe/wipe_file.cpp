// Overwriting one file in place, once, with the run's keystream.
#include <algorithm>
#include <chrono>
#include <optional>

#include "wipe/verify.h"
#include "wipe/wipe.h"

namespace quelm {
namespace {

// How far behind the writing the cache lets go of written chunks: enough for
// their writeback to have finished, little enough to stay out of the user's way.
constexpr std::uint64_t CACHE_LAG = 8 * CHUNK_SIZE;

// Closes the handle on every way out unless handed back early.
class OpenFile {
public:
    explicit OpenFile(os::OverwriteDisk& disk) : disk_(disk) {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    os::FileHandle get() const { return h_; }
    void reset(os::FileHandle h) {
        close();
        h_ = h;
    }
    void close() {
        if (h_ != os::NO_FILE) disk_.close(std::exchange(h_, os::NO_FILE));
    }

private:
    os::OverwriteDisk& disk_;
    os::FileHandle h_ = os::NO_FILE;
};

EntryResult remove_name_only(const WipeContext& context, const EntryFolder& place, const PlanEntry& entry) {
    Step removed = remove_entry(context, place, entry, /*as_folder=*/false);
    if (!removed) return std::move(removed).error();
    return Removed{Removal::NameRemovedOnly};
}

// All of `size` bytes, continuing after short writes and repeating interrupted ones.
os::Result<void> write_all(os::OverwriteDisk& disk, os::FileHandle file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        os::Result<std::size_t> wrote = disk.write(file, data, size);
        if (!wrote) {
            if (wrote.error().kind == os::ErrorKind::Interrupted) continue;
            return wrote.error();
        }
        if (*wrote == 0) return os::OsError::found(os::ErrorKind::ShortWrite);
        data += *wrote;
        size -= *wrote;
    }
    return os::ok();
}

}  // namespace

os::Result<os::FileHandle, Reason> open_for_overwrite(os::Disk disk, const os::Folder& folder, const PathString& name,
                                                      const FileIdentity& identity) {
    os::Result<os::FileHandle> opened = disk.overwrite.open_exclusive(folder, name);
    if (opened) return *opened;
    if (opened.error().kind != os::ErrorKind::PermissionDenied) return reason_for(opened.error());

    // Access denied may be the read-only attribute: clear it, but only on the confirmed file.
    os::Result<FileIdentity> probed = disk.names.probe_at(folder, name);
    if (!probed) return reason_for(probed.error());
    if (probed->kind != EntryKind::File || !probed->same_item(identity)) return Reason::of(ReasonKind::Changed);
    os::Result<bool> was_readonly = disk.overwrite.clear_readonly(folder, name, identity);
    if (!was_readonly) return reason_for(was_readonly.error());
    if (!*was_readonly) return reason_for(opened.error());
    os::Result<os::FileHandle> again = disk.overwrite.open_exclusive(folder, name);
    if (again) return *again;
    return reason_for(again.error());
}

namespace {

// Rounds of overwriting what was appended meanwhile before a file counts as
// one that keeps growing.
constexpr int GROWTH_ROUNDS = 16;

// Another program opening the file during its overwrite (the kernel breaking
// our lease) is outrun, not obeyed: the system holds the opener back for its
// break time, so if the rest can be written and flushed well inside that
// time, it is, and the opener gets at the file only once its old content is
// gone. Only a rest that cannot be done in time fails the entry. The lease
// is kept until the name is gone: a writer let in earlier could add content
// that the cut would leave on the disk unwritten.
class LeaseRace {
public:
    using Clock = std::chrono::steady_clock;

    LeaseRace(os::OverwriteDisk& fs, os::FileHandle file) : fs_(fs), file_(file), began_(Clock::now()) {}

    // After each chunk: `written` bytes so far, `rest` at most still to write.
    Step after_chunk(std::uint64_t written, std::uint64_t rest) {
        if (!deadline_) {
            if (!fs_.lease_broken(file_)) return os::ok();
            const Clock::time_point now = Clock::now();
            // "Well inside": half the break time, for writing the rest and flushing it
            // (the flush is counted as long as the writing).
            const auto budget = std::chrono::milliseconds(fs_.lease_break_ms()) / 2;
            const double seconds = std::max(std::chrono::duration<double>(now - began_).count(), 1e-3);
            const double rate = double(written) / seconds;
            const double needed = rate > 0 ? 2.0 * double(rest) / rate : 1e30;
            if (needed >= std::chrono::duration<double>(budget).count())
                return Reason::of(ReasonKind::OpenedDuringOverwrite);
            deadline_ = now + budget;
            return os::ok();
        }
        if (Clock::now() > *deadline_) return Reason::of(ReasonKind::OpenedDuringOverwrite);
        return os::ok();
    }

    // The content is written and flushed: an opener seen from now on (or
    // before) finds none of the old content.
    void content_gone() {
        if (deadline_ || fs_.lease_broken(file_)) opened_ = true;
    }

    bool opened() const { return opened_; }

private:
    os::OverwriteDisk& fs_;
    os::FileHandle file_;
    Clock::time_point began_;
    std::optional<Clock::time_point> deadline_;  // set once a break is seen and the rest fits
    bool opened_ = false;
};

// What was written, and, once it is on the disk, what reading it back showed.
struct Written {
    std::vector<WrittenRange> ranges;  // only when the run verifies
    Verified verified;
};

// The overwritten data to the disk (and read back when the run verifies),
// the file cut to nothing, and that to the disk too, before the name goes.
Step flush_and_cut(const WipeContext& context, os::FileHandle file, LeaseRace& race, Written& written) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    if (auto r = fs.flush(file); !r) return Reason::of(ReasonKind::SyncFailed, r.error());
    race.content_gone();
    if (context.verify && !written.ranges.empty()) {
        auto checked = context.verify->check(context, file, written.ranges);
        if (!checked) return std::move(checked).error();
        written.verified = *checked;
    }
    if (auto r = fs.truncate_to_zero(file); !r) return Reason::io(r.error());
    if (auto r = fs.flush(file); !r) return Reason::io(r.error());
    os::Result<os::OpenFileInfo> cut = fs.query(file);
    if (!cut) return Reason::io(cut.error());
    if (cut->size != 0) return Reason::of(ReasonKind::Grew);
    return os::ok();
}

// Writes the keystream over [at, end) of the open file. The next chunk's
// keystream is announced so that it can be made while this one is written.
// Every chunk but the last goes to the disk at once rather than all at the
// flush, and leaves the cache a few chunks later.
Step overwrite_range(const WipeContext& context, os::FileHandle file, std::uint64_t at, std::uint64_t end,
                     std::uint64_t size, std::uint64_t& written, LeaseRace& race, Written& record) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    RandomSource& source = context.random;
    if (auto r = fs.seek(file, at); !r) return Reason::io(r.error());
    // The chunks of a range take the keystream without a gap: one record is its map.
    if (context.verify) record.ranges.push_back({at, end - at, 4 * source.words_consumed()});
    while (at < end) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(end - at, CHUNK_SIZE));
        const std::uint8_t* data = source.fill(n);
        if (end - at > n) source.expect_fill(std::size_t(std::min<std::uint64_t>(end - at - n, CHUNK_SIZE)));
        if (auto r = write_all(fs, file, data, n); !r) return Reason::of(ReasonKind::OverwriteFailed, r.error());
        context.progress.chunk_written(n);
        written += n;
        // Another program wants the file: it gets in at the end of the break time, whatever we do.
        if (Step in_time = race.after_chunk(written, size > at + n ? size - at - n : 0); !in_time) return in_time;
        if (end - at > n) {
            fs.start_writeback(file, at, n);
            if (at >= CACHE_LAG) fs.drop_cached(file, at - CACHE_LAG, CHUNK_SIZE);
        }
        at += n;
        // A stop waits for the chunk in hand, never for the rest of the file.
        if (at < end && context.progress.stop_requested()) return Reason::of(ReasonKind::InterruptedPartly);
    }
    return os::ok();
}

// Overwrites the data of the open file (or stream) once, then cuts it to
// zero: only ranges that hold data (holes hold none and would fill the disk),
// chunk by chunk with the keystream running on, then anything appended in the
// meantime, until the size stands.
Step overwrite(const WipeContext& context, os::FileHandle file, std::uint64_t size, LeaseRace& race,
               Written& record) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    std::uint64_t covered = 0;  // the length gone over so far
    std::uint64_t written = 0;  // bytes written so far
    bool wrote = false;
    for (int round = 0;; ++round) {
        std::uint64_t at = covered;
        while (at < size) {
            os::Result<std::optional<os::DataRange>> range = fs.next_data(file, at, size);
            if (!range) return Reason::io(range.error());
            if (!*range) break;
            const std::uint64_t end = (*range)->end;
            if (wrote && context.progress.stop_requested()) return Reason::of(ReasonKind::InterruptedPartly);
            wrote = true;
            if (Step done = overwrite_range(context, file, (*range)->start, end, size, written, race, record); !done)
                return done;
            at = end;
        }
        covered = size;
        // Appended while we wrote: that is content the name held too.
        os::Result<os::OpenFileInfo> now = fs.query(file);
        if (!now) return Reason::io(now.error());
        if (now->size <= covered) break;
        if (round + 1 == GROWTH_ROUNDS) return Reason::of(ReasonKind::Grew);
        size = now->size;
    }
    return flush_and_cut(context, file, race, record);
}

// Extended attributes hold content of the file too (the address a download
// came from, tags, comments): each value gets random bytes of its length, to
// the disk, and only then goes.
Step overwrite_attributes(const WipeContext& context, os::FileHandle file) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    os::Result<std::vector<std::string>> names = fs.attributes(file);
    if (!names) return Reason::of(ReasonKind::OverwriteFailed, names.error());
    if (names->empty()) return os::ok();
    std::vector<std::string> rewritten;
    for (const std::string& name : *names) {
        os::Result<std::size_t> size = fs.attribute_size(file, name);
        if (!size && size.error().kind == os::ErrorKind::NotFound) continue;  // removed meanwhile
        if (!size) return Reason::of(ReasonKind::OverwriteFailed, size.error());
        if (*size > CHUNK_SIZE) return Reason::of(ReasonKind::OverwriteFailed, os::OsError::found(os::ErrorKind::Unexpected));
        const std::uint8_t* value = *size == 0 ? nullptr : context.random.fill(*size);
        if (auto r = fs.replace_attribute(file, name, value, *size); !r) {
            if (r.error().kind == os::ErrorKind::NotFound) continue;
            return Reason::of(ReasonKind::OverwriteFailed, r.error());
        }
        rewritten.push_back(name);
    }
    if (auto r = fs.flush(file); !r) return Reason::of(ReasonKind::SyncFailed, r.error());
    if (rewritten.empty()) return os::ok();
    context.progress.attributes_overwritten();
    if (auto r = fs.write_records_in_place(file); !r) return Reason::of(ReasonKind::SyncFailed, r.error());
    for (const std::string& name : rewritten) {
        if (auto r = fs.remove_attribute(file, name); !r && r.error().kind != os::ErrorKind::NotFound)
            return Reason::io(r.error());
    }
    return os::ok();
}

// Whether writing all `size` bytes can fit: where the holes of a file are not
// known, each is written as data, and a sparse file the system does not mark
// (any file under Wine) would fill its volume and still not be overwritten.
bool overwrite_fits(const std::optional<os::OverwriteRoom>& room, std::uint64_t size) {
    if (!room || room->ranges_known || room->allocated >= size) return true;
    return size - room->allocated <= room->free;
}

bool is_confirmed_file(const os::OpenFileInfo& info, const FileIdentity& identity) {
    return info.plain_file && identity.kind == EntryKind::File && info.item == identity.key();
}

// The less proven of two verifications: an entry is verified as far as each of its streams is.
Verified weaker(Verified a, Verified b) {
    auto rank = [](Verification v) {
        switch (v) {
            case Verification::NotAsked: return 0;
            case Verification::AtOldBlocks: return 1;
            case Verification::ByReadingBack: return 2;
            case Verification::OldContentFound: return 3;
            case Verification::NotVerified: return 4;
        }
        return 4;
    };
    return rank(b.kind) > rank(a.kind) ? b : a;
}

// How an open for overwriting went when it did not fail.
enum class Overwrite {
    Done,        // the content is overwritten
    OtherNames,  // the open file has further names: nothing was written, the data is theirs
    Outrun,      // overwritten, though another program opened it meanwhile: held back until after the flush
};

// Opens the file (or one of its named streams) as `name` in `folder` into
// `file`, checks that it is the confirmed file and overwrites it unless it
// has further names; with `with_attributes` its extended attributes first.
// Outrun: another program opened it meanwhile and got in only after the flush.
os::Result<Overwrite, Reason> open_and_overwrite(const WipeContext& context, const os::Folder& folder,
                                                 const PathString& name, const FileIdentity& identity, OpenFile& file,
                                                 bool with_attributes, Verified& verified) {
    os::Result<os::FileHandle, Reason> opened = open_for_overwrite(context.disk, folder, name, identity);
    if (!opened) return std::move(opened).error();
    file.reset(*opened);

    // Still the confirmed plain file, checked on the handle that will write it?
    os::Result<os::OpenFileInfo> info = context.disk.overwrite.query(file.get());
    if (!info) return Reason::io(info.error());
    if (!is_confirmed_file(*info, identity)) return Reason::of(ReasonKind::Changed);
    if (info->links > 1) return Overwrite::OtherNames;
    if (!overwrite_fits(context.disk.overwrite.room(folder, file.get()), info->size))
        return Reason::of(ReasonKind::NoRoomToOverwrite);
    if (with_attributes) {
        if (Step done = overwrite_attributes(context, file.get()); !done) return std::move(done).error();
    }
    // Where the old content lies, taken before it is overwritten.
    if (context.verify) context.verify->take_old_places(file.get(), info->size);
    LeaseRace race(context.disk.overwrite, file.get());
    Written written;
    Step done = overwrite(context, file.get(), info->size, race, written);
    if (context.verify) context.verify->forget_old_places();
    if (!done) return std::move(done).error();
    verified = weaker(verified, written.verified);
    return race.opened() ? Overwrite::Outrun : Overwrite::Done;
}

// Overwrites every named stream of the entry's file, stopping early when an
// open stream shows further names, which leaves the data to them.
os::Result<Overwrite, Reason> overwrite_named_streams(const WipeContext& context, const EntryFolder& place,
                                                      const FileIdentity& identity, Verified& verified) {
    os::Result<std::vector<PathString>> streams = context.disk.overwrite.named_streams(place.folder(), place.name());
    if (!streams) return Reason::io(streams.error());
    bool opened = false;
    for (const PathString& stream : *streams) {
        OpenFile file(context.disk.overwrite);
        auto done = open_and_overwrite(context, place.folder(), place.name() + stream, identity, file,
                                       /*with_attributes=*/false, verified);
        if (!done || *done == Overwrite::OtherNames) return done;
        opened = opened || *done == Overwrite::Outrun;
    }
    return opened ? Overwrite::Outrun : Overwrite::Done;
}

}  // namespace

EntryResult wipe_file(const WipeContext& context, const PlanEntry& entry) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    const FileIdentity& identity = entry.identity;
    auto opened_folder = EntryFolder::open(context.disk.names, entry.path);
    if (!opened_folder) return std::move(opened_folder).error();
    const EntryFolder& place = *opened_folder;

    // Other names share the data: only this name goes. The count is taken now,
    // not at planning: a second name that has gone since leaves the data to this one.
    os::Result<FileIdentity> now = context.disk.names.probe_at(place.folder(), place.name());
    if (!now) return reason_for(now.error());
    if (!now->same_item(identity)) return Reason::of(ReasonKind::Changed);
    if (now->link_count > 1) return remove_name_only(context, place, entry);
    // Opening it for writing, or renaming it, would copy it into the upper
    // layer and leave the original below: its name goes as it is.
    if (entry.read_only_layer) {
        Step removed = remove_entry(context, place, entry, /*as_folder=*/false, /*renames=*/false);
        if (!removed) return std::move(removed).error();
        return Removed{Removal::ReadOnlyLayer};
    }

    // Named streams hold content of the file too: each goes like the file itself, before it.
    Verified verified;
    auto streams = overwrite_named_streams(context, place, identity, verified);
    if (!streams) return std::move(streams).error();
    if (*streams == Overwrite::OtherNames) return remove_name_only(context, place, entry);

    OpenFile file(fs);
    auto done = open_and_overwrite(context, place.folder(), place.name(), identity, file, /*with_attributes=*/true,
                                   verified);
    if (!done) return std::move(done).error();
    // Gained a hard link since the count above: nothing was written.
    if (*done == Overwrite::OtherNames) {
        file.close();
        return remove_name_only(context, place, entry);
    }
    // A name made while we wrote holds the file now: its content is gone all
    // the same, but the user must hear that the other name is still there.
    os::Result<os::OpenFileInfo> after = fs.query(file.get());
    const bool gained_name = after && after->links > 1;
    if (!os::HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED) file.close();
    // Opened since the cut: it finds an empty file once the name is gone.
    bool opened = *streams == Overwrite::Outrun || *done == Overwrite::Outrun;
    if (!opened && file.get() != os::NO_FILE && fs.lease_broken(file.get())) opened = true;

    if (Step removed = remove_entry(context, place, entry, /*as_folder=*/false); !removed) {
        // The user must not be left to think the content is still there.
        Reason reason = std::move(removed).error();
        reason.overwritten = true;
        return reason;
    }
    if (gained_name) return Removed{Removal::GainedName, verified};
    return Removed{opened ? Removal::OpenedMeanwhile : Removal::Removed, verified};
}

}  // namespace quelm
