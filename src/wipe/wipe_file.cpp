// Overwriting one file in place, once, with the run's keystream.
#include <algorithm>

#include "lang/lang.h"
#include "wipe/texts.h"
#include "wipe/wipe.h"

namespace quelm {
namespace {

// How far behind the writing the cache lets go of written chunks: enough for
// their writeback to have finished, little enough to stay out of the user's way.
constexpr std::uint64_t kCacheLag = 8 * CHUNK_SIZE;

// Closes the handle on every way out unless handed back early.
class OpenFile {
public:
    explicit OpenFile(os::FileHandle h) : h_(h) {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    os::FileHandle get() const { return h_; }
    void close() {
        if (h_ != os::kNoFile) os::fs().close(std::exchange(h_, os::kNoFile));
    }

private:
    os::FileHandle h_;
};

std::string with_error(const BiText& text, const os::OsError& e) {
    return format_text(text.pick(), {describe_io_error(e)});
}

EntryResult remove_name_only(const EntryFolder& place, const PlanEntry& entry, RandomSource& source) {
    if (auto reason = remove_entry(place, entry, source, /*as_folder=*/false)) return EntryResult::failed(std::move(*reason));
    return EntryResult::name_removed_only();
}

// All of `size` bytes, continuing after short writes and repeating interrupted ones.
os::Result<void> write_all(os::FileHandle file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        os::Result<std::size_t> wrote = os::fs().write(file, data, size);
        if (!wrote) {
            if (wrote.error().kind == os::ErrorKind::interrupted) continue;
            return wrote.error();
        }
        if (*wrote == 0) return os::OsError::own(std::string(wipe_text::kShortWrite));
        data += *wrote;
        size -= *wrote;
    }
    return {};
}

}  // namespace

OpenResult open_for_overwrite(const os::Folder& folder, const PathString& name, const FileIdentity& identity) {
    os::FileSystem& fs = os::fs();
    os::Result<os::FileHandle> opened = fs.open_for_overwrite(folder, name);
    if (opened) return *opened;
    if (opened.error().kind != os::ErrorKind::permission_denied) return opened.error();

    // Access denied may be the read-only attribute: clear it, but only on the confirmed file.
    os::Result<FileIdentity> probed = fs.probe_at(folder, name);
    if (!probed) return probed.error();
    if (probed->kind != EntryKind::File || !probed->same_item(identity)) return IdentityMismatch{};
    os::Result<bool> was_readonly = fs.clear_readonly(folder, name, identity);
    if (!was_readonly) {
        if (was_readonly.error().kind == os::ErrorKind::changed) return IdentityMismatch{};
        return was_readonly.error();
    }
    if (!*was_readonly) return opened.error();
    os::Result<os::FileHandle> again = fs.open_for_overwrite(folder, name);
    if (again) return *again;
    return again.error();
}

EntryResult wipe_file(const PlanEntry& entry, RandomSource& source, const ChunkCallback& on_chunk) {
    os::FileSystem& fs = os::fs();
    const FileIdentity& identity = entry.identity;
    auto opened_folder = EntryFolder::open(entry.path);
    if (auto* reason = std::get_if<std::string>(&opened_folder)) return EntryResult::failed(std::move(*reason));
    const EntryFolder& place = std::get<EntryFolder>(opened_folder);

    // Other names share the data: only this name goes. The count is taken now,
    // not at planning: a second name that has gone since leaves the data to this one.
    os::Result<FileIdentity> now = fs.probe_at(place.folder(), place.name());
    if (!now) return EntryResult::failed(reason_for(now.error()));
    if (!now->same_item(identity)) return EntryResult::failed(std::string(wipe_text::kChanged.pick()));
    if (now->link_count > 1) return remove_name_only(place, entry, source);

    OpenResult opened = open_for_overwrite(place.folder(), place.name(), identity);
    if (std::holds_alternative<IdentityMismatch>(opened)) return EntryResult::failed(std::string(wipe_text::kChanged.pick()));
    if (auto* e = std::get_if<os::OsError>(&opened)) return EntryResult::failed(reason_for(*e));
    OpenFile file(std::get<os::FileHandle>(opened));

    // Still the confirmed plain file, checked on the handle that will write it?
    os::Result<os::OpenFileInfo> info = fs.query(file.get());
    if (!info) return EntryResult::failed(describe_io_error(info.error()));
    if (info->volume_serial != identity.volume_serial || info->file_index != identity.file_index ||
        info->birth_time != identity.birth_time || info->generation != identity.generation || !info->plain_file)
        return EntryResult::failed(std::string(wipe_text::kChanged.pick()));

    // Gained a hard link since the count above.
    if (info->links > 1) {
        file.close();
        return remove_name_only(place, entry, source);
    }

    if (auto r = fs.seek_to_start(file.get()); !r) return EntryResult::failed(describe_io_error(r.error()));

    // One pass over the current size, chunk by chunk; the next chunk's
    // keystream is announced so that it can be made while this one is written.
    // Every chunk but the last goes to the disk at once rather than all at the
    // flush, and leaves the cache a few chunks later.
    std::uint64_t remaining = info->size;
    std::uint64_t offset = 0;
    while (remaining > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(remaining, CHUNK_SIZE));
        const std::uint8_t* data = source.fill(n);
        if (remaining > n) source.expect_fill(std::size_t(std::min<std::uint64_t>(remaining - n, CHUNK_SIZE)));
        if (auto r = write_all(file.get(), data, n); !r) return EntryResult::failed(with_error(wipe_text::kOverwriteFailed, r.error()));
        if (on_chunk) on_chunk(n);
        remaining -= n;
        if (remaining > 0) {
            fs.start_writeback(file.get(), offset, n);
            if (offset >= kCacheLag) fs.drop_cached(file.get(), offset - kCacheLag, CHUNK_SIZE);
        }
        offset += n;
    }

    // To the disk, cut to nothing, and that to the disk too, before the name goes.
    if (auto r = fs.flush(file.get()); !r) return EntryResult::failed(with_error(wipe_text::kSyncFailed, r.error()));
    if (auto r = fs.truncate_to_zero(file.get()); !r) return EntryResult::failed(describe_io_error(r.error()));
    if (auto r = fs.flush(file.get()); !r) return EntryResult::failed(describe_io_error(r.error()));
    file.close();

    if (auto reason = remove_entry(place, entry, source, /*as_folder=*/false)) return EntryResult::failed(std::move(*reason));
    return EntryResult::removed();
}

}  // namespace quelm
