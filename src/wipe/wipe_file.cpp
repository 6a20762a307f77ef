// Overwriting one file in place, once, with the run's keystream.
#include <algorithm>
#include <chrono>
#include <optional>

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
    if (!removed) return EntryResult::failed(std::move(removed).error());
    return EntryResult::name_removed_only();
}

// All of `size` bytes, continuing after short writes and repeating interrupted ones.
os::Result<void> write_all(os::OverwriteDisk& disk, os::FileHandle file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        os::Result<std::size_t> wrote = disk.write(file, data, size);
        if (!wrote) {
            if (wrote.error().kind == os::ErrorKind::Interrupted) continue;
            return wrote.error();
        }
        if (*wrote == 0) return os::OsError::short_write();
        data += *wrote;
        size -= *wrote;
    }
    return {};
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
            if (!fs_.lease_broken(file_)) return {};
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
            return {};
        }
        if (Clock::now() > *deadline_) return Reason::of(ReasonKind::OpenedDuringOverwrite);
        return {};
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

// The overwritten data to the disk, the file cut to nothing, and that to the
// disk too, before the name goes.
Step flush_and_cut(os::OverwriteDisk& fs, os::FileHandle file, LeaseRace& race) {
    if (auto r = fs.flush(file); !r) return Reason::of(ReasonKind::SyncFailed, r.error());
    race.content_gone();
    if (auto r = fs.truncate_to_zero(file); !r) return Reason::io(r.error());
    if (auto r = fs.flush(file); !r) return Reason::io(r.error());
    os::Result<os::OpenFileInfo> cut = fs.query(file);
    if (!cut) return Reason::io(cut.error());
    if (cut->size != 0) return Reason::of(ReasonKind::Grew);
    return {};
}

// Writes the keystream over [at, end) of the open file. The next chunk's
// keystream is announced so that it can be made while this one is written.
// Every chunk but the last goes to the disk at once rather than all at the
// flush, and leaves the cache a few chunks later.
Step overwrite_range(const WipeContext& context, os::FileHandle file, std::uint64_t at, std::uint64_t end,
                     std::uint64_t size, std::uint64_t& written, LeaseRace& race) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    RandomSource& source = context.random;
    if (auto r = fs.seek(file, at); !r) return Reason::io(r.error());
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
    return {};
}

// Overwrites the data of the open file (or stream) once, then cuts it to
// zero: only ranges that hold data (holes hold none and would fill the disk),
// chunk by chunk with the keystream running on, then anything appended in the
// meantime, until the size stands.
Step overwrite(const WipeContext& context, os::FileHandle file, std::uint64_t size, LeaseRace& race) {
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
            if (Step done = overwrite_range(context, file, (*range)->start, end, size, written, race); !done)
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
    return flush_and_cut(fs, file, race);
}

bool is_confirmed_file(const os::OpenFileInfo& info, const FileIdentity& identity) {
    const FileIdentity opened{.kind = EntryKind::File,
                              .volume_serial = info.volume_serial,
                              .file_index = info.file_index,
                              .birth_time = info.birth_time,
                              .handle_digest = info.handle_digest};
    return info.plain_file && opened.same_item(identity);
}

// Opens the file (or one of its named streams) as `name` in `folder` into
// `file`, checks that it is the confirmed file and overwrites it. `links`
// receives the number of names the open file has; with more than one nothing
// is written. `opened` is set when another program opened it meanwhile and
// was outrun.
Step open_and_overwrite(const WipeContext& context, const os::Folder& folder, const PathString& name,
                        const FileIdentity& identity, OpenFile& file, std::uint32_t& links, bool& opened) {
    os::Result<os::FileHandle, Reason> handle = open_for_overwrite(context.disk, folder, name, identity);
    if (!handle) return std::move(handle).error();
    file.reset(*handle);

    // Still the confirmed plain file, checked on the handle that will write it?
    os::Result<os::OpenFileInfo> info = context.disk.overwrite.query(file.get());
    if (!info) return Reason::io(info.error());
    if (!is_confirmed_file(*info, identity)) return Reason::of(ReasonKind::Changed);
    links = info->links;
    if (links > 1) return {};
    LeaseRace race(context.disk.overwrite, file.get());
    Step done = overwrite(context, file.get(), info->size, race);
    opened = opened || race.opened();
    return done;
}

// Overwrites every named stream of the entry's file, stopping early when the
// open stream shows further names (`links`), which leaves the data to them.
Step overwrite_named_streams(const WipeContext& context, const EntryFolder& place, const FileIdentity& identity,
                             std::uint32_t& links, bool& opened) {
    os::Result<std::vector<PathString>> streams = context.disk.overwrite.named_streams(place.folder(), place.name());
    if (!streams) return Reason::io(streams.error());
    for (const PathString& stream : *streams) {
        OpenFile file(context.disk.overwrite);
        Step done = open_and_overwrite(context, place.folder(), place.name() + stream, identity, file, links, opened);
        if (!done) return done;
        if (links > 1) return {};
    }
    return {};
}

}  // namespace

EntryResult wipe_file(const WipeContext& context, const PlanEntry& entry) {
    os::OverwriteDisk& fs = context.disk.overwrite;
    const FileIdentity& identity = entry.identity;
    auto opened_folder = EntryFolder::open(context.disk.names, entry.path);
    if (!opened_folder) return EntryResult::failed(std::move(opened_folder).error());
    const EntryFolder& place = *opened_folder;

    // Other names share the data: only this name goes. The count is taken now,
    // not at planning: a second name that has gone since leaves the data to this one.
    os::Result<FileIdentity> now = context.disk.names.probe_at(place.folder(), place.name());
    if (!now) return EntryResult::failed(reason_for(now.error()));
    if (!now->same_item(identity)) return EntryResult::failed(Reason::of(ReasonKind::Changed));
    if (now->link_count > 1) return remove_name_only(context, place, entry);

    // Named streams hold content of the file too: each goes like the file itself, before it.
    std::uint32_t links = 1;
    bool opened = false;  // by another program during the overwrite, and outrun
    if (Step streams = overwrite_named_streams(context, place, identity, links, opened); !streams)
        return EntryResult::failed(std::move(streams).error());
    if (links > 1) return remove_name_only(context, place, entry);

    OpenFile file(fs);
    if (Step done = open_and_overwrite(context, place.folder(), place.name(), identity, file, links, opened); !done)
        return EntryResult::failed(std::move(done).error());
    // Gained a hard link since the count above: nothing was written.
    if (links > 1) {
        file.close();
        return remove_name_only(context, place, entry);
    }
    // A name made while we wrote holds the file now: its content is gone all
    // the same, but the user must hear that the other name is still there.
    os::Result<os::OpenFileInfo> after = fs.query(file.get());
    const bool gained_name = after && after->links > 1;
    if (!os::HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED) file.close();
    // Opened since the cut: it finds an empty file once the name is gone.
    if (!opened && file.get() != os::NO_FILE && fs.lease_broken(file.get())) opened = true;

    if (Step removed = remove_entry(context, place, entry, /*as_folder=*/false); !removed)
        return EntryResult::failed(std::move(removed).error());
    EntryResult result = gained_name ? EntryResult::gained_name() : EntryResult::removed();
    result.opened_meanwhile = opened;
    return result;
}

}  // namespace quelm
