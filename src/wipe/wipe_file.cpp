// Overwriting one file in place, once, with the run's keystream.
#include <algorithm>

#include "lang/lang.h"
#include "wipe/texts.h"
#include "wipe/wipe.h"

namespace quelm {
namespace {

// How far behind the writing the cache lets go of written chunks: enough for
// their writeback to have finished, little enough to stay out of the user's way.
constexpr std::uint64_t CACHE_LAG = 8 * CHUNK_SIZE;

// Closes the handle on every way out unless handed back early.
class OpenFile {
public:
    explicit OpenFile(os::FileHandle h) : h_(h) {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    os::FileHandle get() const { return h_; }
    void reset(os::FileHandle h) {
        close();
        h_ = h;
    }
    void close() {
        if (h_ != os::NO_FILE) os::disk().close(std::exchange(h_, os::NO_FILE));
    }

private:
    os::FileHandle h_;
};

std::string with_error(const BiText& text, const os::OsError& e) {
    return format_text(text.pick(), {describe_io_error(e)});
}

EntryResult remove_name_only(const EntryFolder& place, const PlanEntry& entry, RandomSource& source) {
    if (auto reason = remove_entry(place, entry, source, /*as_folder=*/false))
        return EntryResult::failed(std::move(*reason));
    return EntryResult::name_removed_only();
}

// All of `size` bytes, continuing after short writes and repeating interrupted ones.
os::Result<void> write_all(os::FileHandle file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        os::Result<std::size_t> wrote = os::disk().write(file, data, size);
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

OpenResult open_for_overwrite(const os::Folder& folder, const PathString& name, const FileIdentity& identity) {
    os::DiskInterface& fs = os::disk();
    os::Result<os::FileHandle> opened = fs.open_exclusive(folder, name);
    if (opened) return *opened;
    if (opened.error().kind != os::ErrorKind::PermissionDenied) return opened.error();

    // Access denied may be the read-only attribute: clear it, but only on the confirmed file.
    os::Result<FileIdentity> probed = fs.probe_at(folder, name);
    if (!probed) return probed.error();
    if (probed->kind != EntryKind::File || !probed->same_item(identity)) return IdentityMismatch{};
    os::Result<bool> was_readonly = fs.clear_readonly(folder, name, identity);
    if (!was_readonly) {
        if (was_readonly.error().kind == os::ErrorKind::Changed) return IdentityMismatch{};
        return was_readonly.error();
    }
    if (!*was_readonly) return opened.error();
    os::Result<os::FileHandle> again = fs.open_exclusive(folder, name);
    if (again) return *again;
    return again.error();
}

namespace {

// Rounds of overwriting what was appended meanwhile before a file counts as
// one that keeps growing.
constexpr int GROWTH_ROUNDS = 16;

// The overwritten data to the disk, the file cut to nothing, and that to the
// disk too, before the name goes. nullopt on success, else the reason.
std::optional<std::string> flush_and_cut(os::FileHandle file) {
    os::DiskInterface& fs = os::disk();
    if (auto r = fs.flush(file); !r) return with_error(wipe_text::SYNC_FAILED, r.error());
    if (fs.lease_broken(file)) return std::string(wipe_text::OPENED_DURING_OVERWRITE.pick());
    if (auto r = fs.truncate_to_zero(file); !r) return describe_io_error(r.error());
    if (auto r = fs.flush(file); !r) return describe_io_error(r.error());
    os::Result<os::OpenFileInfo> cut = fs.query(file);
    if (!cut) return describe_io_error(cut.error());
    if (cut->size != 0) return std::string(wipe_text::GREW.pick());
    return std::nullopt;
}

// Writes the keystream over [at, end) of the open file. The next chunk's
// keystream is announced so that it can be made while this one is written.
// Every chunk but the last goes to the disk at once rather than all at the
// flush, and leaves the cache a few chunks later.
std::optional<std::string> overwrite_range(os::FileHandle file, std::uint64_t at, std::uint64_t end,
                                           RandomSource& source, const ChunkCallback& on_chunk, const StopCheck& stop) {
    os::DiskInterface& fs = os::disk();
    if (auto r = fs.seek(file, at); !r) return describe_io_error(r.error());
    while (at < end) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(end - at, CHUNK_SIZE));
        const std::uint8_t* data = source.fill(n);
        if (end - at > n) source.expect_fill(std::size_t(std::min<std::uint64_t>(end - at - n, CHUNK_SIZE)));
        if (auto r = write_all(file, data, n); !r) return with_error(wipe_text::OVERWRITE_FAILED, r.error());
        if (on_chunk) on_chunk(n);
        // Another program got at the file, or soon will: what it saw or wrote cannot be undone.
        if (fs.lease_broken(file)) return std::string(wipe_text::OPENED_DURING_OVERWRITE.pick());
        if (end - at > n) {
            fs.start_writeback(file, at, n);
            if (at >= CACHE_LAG) fs.drop_cached(file, at - CACHE_LAG, CHUNK_SIZE);
        }
        at += n;
        // A stop waits for the chunk in hand, never for the rest of the file.
        if (at < end && stop && stop()) return std::string(wipe_text::INTERRUPTED_PARTLY.pick());
    }
    return std::nullopt;
}

// Overwrites the data of the open file (or stream) once, then cuts it to
// zero: only ranges that hold data (holes hold none and would fill the disk),
// chunk by chunk with the keystream running on, then anything appended in the
// meantime, until the size stands. nullopt on success, else the reason.
std::optional<std::string> overwrite(os::FileHandle file, std::uint64_t size, RandomSource& source,
                                     const ChunkCallback& on_chunk, const StopCheck& stop) {
    os::DiskInterface& fs = os::disk();
    std::uint64_t covered = 0;  // the length gone over so far
    bool wrote = false;
    for (int round = 0;; ++round) {
        std::uint64_t at = covered;
        while (at < size) {
            os::Result<std::optional<os::DataRange>> range = fs.next_data(file, at, size);
            if (!range) return describe_io_error(range.error());
            if (!*range) break;
            const std::uint64_t end = (*range)->end;
            if (wrote && stop && stop()) return std::string(wipe_text::INTERRUPTED_PARTLY.pick());
            wrote = true;
            if (auto reason = overwrite_range(file, (*range)->start, end, source, on_chunk, stop)) return reason;
            at = end;
        }
        covered = size;
        // Appended while we wrote: that is content the name held too.
        os::Result<os::OpenFileInfo> now = fs.query(file);
        if (!now) return describe_io_error(now.error());
        if (now->size <= covered) break;
        if (round + 1 == GROWTH_ROUNDS) return std::string(wipe_text::GREW.pick());
        size = now->size;
    }
    return flush_and_cut(file);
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
// is written.
std::optional<std::string> open_and_overwrite(const os::Folder& folder, const PathString& name,
                                              const FileIdentity& identity, RandomSource& source,
                                              const ChunkCallback& on_chunk, const StopCheck& stop, OpenFile& file,
                                              std::uint32_t& links) {
    OpenResult opened = open_for_overwrite(folder, name, identity);
    if (std::holds_alternative<IdentityMismatch>(opened)) return std::string(wipe_text::CHANGED.pick());
    if (auto* e = std::get_if<os::OsError>(&opened)) return reason_for(*e);
    file.reset(std::get<os::FileHandle>(opened));

    // Still the confirmed plain file, checked on the handle that will write it?
    os::Result<os::OpenFileInfo> info = os::disk().query(file.get());
    if (!info) return describe_io_error(info.error());
    if (!is_confirmed_file(*info, identity)) return std::string(wipe_text::CHANGED.pick());
    links = info->links;
    if (links > 1) return std::nullopt;
    return overwrite(file.get(), info->size, source, on_chunk, stop);
}

// Overwrites every named stream of the entry's file, stopping early when the
// open stream shows further names (`links`), which leaves the data to them.
std::optional<std::string> overwrite_named_streams(const EntryFolder& place, const FileIdentity& identity,
                                                   RandomSource& source, const ChunkCallback& on_chunk,
                                                   const StopCheck& stop, std::uint32_t& links) {
    os::Result<std::vector<PathString>> streams = os::disk().named_streams(place.folder(), place.name());
    if (!streams) return describe_io_error(streams.error());
    for (const PathString& stream : *streams) {
        OpenFile file(os::NO_FILE);
        if (auto reason = open_and_overwrite(place.folder(), place.name() + stream, identity, source, on_chunk, stop,
                                             file, links))
            return reason;
        if (links > 1) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

EntryResult wipe_file(const PlanEntry& entry, RandomSource& source, const ChunkCallback& on_chunk,
                      const StopCheck& stop) {
    os::DiskInterface& fs = os::disk();
    const FileIdentity& identity = entry.identity;
    auto opened_folder = EntryFolder::open(entry.path);
    if (auto* reason = std::get_if<std::string>(&opened_folder)) return EntryResult::failed(std::move(*reason));
    const EntryFolder& place = std::get<EntryFolder>(opened_folder);

    // Other names share the data: only this name goes. The count is taken now,
    // not at planning: a second name that has gone since leaves the data to this one.
    os::Result<FileIdentity> now = fs.probe_at(place.folder(), place.name());
    if (!now) return EntryResult::failed(reason_for(now.error()));
    if (!now->same_item(identity)) return EntryResult::failed(std::string(wipe_text::CHANGED.pick()));
    if (now->link_count > 1) return remove_name_only(place, entry, source);

    // Named streams hold content of the file too: each goes like the file itself, before it.
    std::uint32_t links = 1;
    if (auto reason = overwrite_named_streams(place, identity, source, on_chunk, stop, links))
        return EntryResult::failed(std::move(*reason));
    if (links > 1) return remove_name_only(place, entry, source);

    OpenFile file(os::NO_FILE);
    if (auto reason = open_and_overwrite(place.folder(), place.name(), identity, source, on_chunk, stop, file, links))
        return EntryResult::failed(std::move(*reason));
    // Gained a hard link since the count above: nothing was written.
    if (links > 1) {
        file.close();
        return remove_name_only(place, entry, source);
    }
    // A name made while we wrote holds the file now: its content is gone all
    // the same, but the user must hear that the other name is still there.
    os::Result<os::OpenFileInfo> after = fs.query(file.get());
    const bool gained_name = after && after->links > 1;
    if (!os::HOLD_OVERWRITTEN_FILE_UNTIL_REMOVED) file.close();
    if (file.get() != os::NO_FILE && fs.lease_broken(file.get()))
        return EntryResult::failed(std::string(wipe_text::OPENED_DURING_OVERWRITE.pick()));

    if (auto reason = remove_entry(place, entry, source, /*as_folder=*/false))
        return EntryResult::failed(std::move(*reason));
    return gained_name ? EntryResult::gained_name() : EntryResult::removed();
}

}  // namespace quelm
