#include "plan/trash.h"

#include <algorithm>
#include <map>
#include <set>

#include "os/winpath.h"

namespace quelm {
namespace {

using Layout = os::TrashFolder::Layout;

PathString native(std::string_view ascii) { return PathString(ascii.begin(), ascii.end()); }

bool starts_with_ci(const PathString& name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto c = name[i];
        const auto lower = (c >= 'A' && c <= 'Z') ? os::PathChar(c - 'A' + 'a') : c;
        const auto want = os::PathChar(prefix[i] >= 'A' && prefix[i] <= 'Z' ? prefix[i] - 'A' + 'a' : prefix[i]);
        if (lower != want) return false;
    }
    return true;
}

std::optional<std::vector<PathString>> names_in(os::TrashFs& fs, const PathString& dir, TrashContents& contents) {
    std::vector<PathString> names;
    if (auto error = fs.list_names(dir, [&](const PathString& name) {
            names.push_back(name);
            return true;
        })) {
        // A per-volume trash may lack its info/ or files/ until something is deleted there.
        if (error->error.kind != os::ErrorKind::NotFound) contents.unreadable.push_back({dir, error->error});
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Display text of a Windows path from a record, whatever platform reads it.
std::string shown_utf16(std::u16string_view text) {
#ifdef _WIN32
    return os::to_display(PathString(text.begin(), text.end()));
#else
    return os::escape_controls(os::winpath::to_utf8(text));
#endif
}

void claim_recycle(TrashItem& item, const std::string& bytes, os::TrashFs& fs) {
    const std::optional<RecycleRecord> record = parse_recycle_record(bytes);
    if (!record) {
        item.record_unreadable = true;
        return;
    }
    if (auto name = os::winpath::final_name(record->original)) item.original_name = shown_utf16(*name);
    else item.original_name = shown_utf16(record->original);
    if (auto folder = os::winpath::parent(record->original)) item.original_folder = shown_utf16(*folder);
    constexpr std::int64_t UNIX_EPOCH_IN_1601_SECONDS = 11644473600;
    const std::int64_t unix_seconds = record->deleted / 10'000'000 - UNIX_EPOCH_IN_1601_SECONDS;
    item.deleted = date_of_filetime(record->deleted, fs.utc_offset(unix_seconds));
}

void claim_xdg(TrashItem& item, const std::string& bytes, const PathString& top) {
    const std::optional<TrashInfo> info = parse_trashinfo(bytes);
    if (!info) {
        item.record_unreadable = true;
        return;
    }
    PathString original = os::from_utf8(info->path);
#ifndef _WIN32
    original = info->path;  // bytes as they are
#endif
    if (!os::is_absolute(original) && !top.empty()) original = os::join(top, original);
    if (auto name = os::final_name(original)) item.original_name = os::to_display(*name);
    else item.original_name = os::to_display(original);
    if (auto folder = os::parent_path(original)) item.original_folder = os::to_display(*folder);
    item.deleted = info->deleted;
}

void read_recycle_bin(os::TrashFs& fs, const os::TrashFolder& folder, TrashContents& contents) {
    const auto names = names_in(fs, folder.folder, contents);
    if (!names) return;
    // $RAB12CD.docx is told by $IAB12CD.docx.
    std::map<PathString, PathString> records;  // suffix after $I → name
    std::vector<PathString> items;
    for (const PathString& name : *names) {
        if (starts_with_ci(name, "$I") && name.size() > 2) records.emplace(name.substr(2), name);
        else if (starts_with_ci(name, "$R") && name.size() > 2) items.push_back(name);
    }
    for (const PathString& name : items) {
        TrashItem item;
        item.item = os::join(folder.folder, name);
        item.stored = name;
        if (auto record = records.find(name.substr(2)); record != records.end()) {
            item.record = os::join(folder.folder, record->second);
            records.erase(record);
            if (auto bytes = fs.read_record(item.record)) claim_recycle(item, *bytes, fs);
            else item.record_unreadable = true;
        }
        contents.items.push_back(std::move(item));
    }
    for (const auto& [suffix, name] : records) {
        TrashItem item;
        item.record = os::join(folder.folder, name);
        item.stored = name;
        if (auto bytes = fs.read_record(item.record)) claim_recycle(item, *bytes, fs);
        else item.record_unreadable = true;
        contents.items.push_back(std::move(item));
    }
}

void read_xdg_trash(os::TrashFs& fs, const os::TrashFolder& folder, TrashContents& contents) {
    const PathString files = os::join(folder.folder, native("files"));
    const PathString info = os::join(folder.folder, native("info"));
    const PathString suffix = native(".trashinfo");
    const auto items = names_in(fs, files, contents);
    std::map<PathString, PathString> records;  // item name → record name
    if (const auto names = names_in(fs, info, contents)) {
        for (const PathString& name : *names) {
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                records.emplace(name.substr(0, name.size() - suffix.size()), name);
        }
    }
    const auto add = [&](TrashItem item, const std::optional<PathString>& record_name) {
        if (record_name) {
            item.record = os::join(info, *record_name);
            if (auto bytes = fs.read_record(item.record)) claim_xdg(item, *bytes, folder.top);
            else item.record_unreadable = true;
        }
        contents.items.push_back(std::move(item));
    };
    for (const PathString& name : items.value_or(std::vector<PathString>{})) {
        TrashItem item;
        item.item = os::join(files, name);
        item.stored = name;
        std::optional<PathString> record;
        if (auto found = records.find(name); found != records.end()) {
            record = found->second;
            records.erase(found);
        }
        add(std::move(item), record);
    }
    for (const auto& [name, record] : records) {
        TrashItem item;
        item.stored = record;
        add(std::move(item), record);
    }
    const PathString cache = os::join(folder.folder, native("directorysizes"));
    if (fs.exists(cache)) {
        auto bytes = fs.read_record(cache);
        if (!bytes) contents.unreadable.push_back({cache, bytes.error()});
        // An empty cache names nothing.
        else if (!bytes->empty()) contents.caches.push_back({cache, files, std::move(*bytes)});
    }
}

}  // namespace

TrashContents read_trash(os::TrashFs& fs, const std::vector<os::TrashFolder>& folders) {
    TrashContents contents;
    for (const os::TrashFolder& folder : folders) {
        if (folder.layout == Layout::RecycleBin) read_recycle_bin(fs, folder, contents);
        else read_xdg_trash(fs, folder, contents);
    }
    return contents;
}

std::vector<PathString> trash_paths(const TrashContents& contents) {
    std::vector<PathString> paths;
    for (const TrashItem& item : contents.items) {
        if (!item.item.empty()) paths.push_back(item.item);
        if (!item.record.empty()) paths.push_back(item.record);
    }
    for (const TrashCache& cache : contents.caches) paths.push_back(cache.path);
    return paths;
}

Plan plan_trash(const PlanContext& context, const TrashContents& contents) {
    Plan plan = build_plan(context, trash_paths(contents));
    std::set<std::string> planned;
    for (const PlanEntry& entry : plan.entries) planned.insert(path_key(entry.path));
    std::set<std::string> kept;
    for (const TrashItem& item : contents.items) {
        if (!item.item.empty() && !item.record.empty() && planned.count(path_key(item.item)) == 0)
            kept.insert(path_key(item.record));
    }
    if (kept.empty() || plan.stopped) return plan;
    // Planned again without those records: a plan is only ever made whole.
    std::vector<PathString> paths;
    for (PathString& path : trash_paths(contents))
        if (kept.count(path_key(path)) == 0) paths.push_back(std::move(path));
    return build_plan(context, paths);
}

std::vector<TrashFolderError> rewrite_caches(os::TrashFs& fs, const TrashContents& contents) {
    std::vector<TrashFolderError> failed;
    for (const TrashCache& cache : contents.caches) {
        if (fs.exists(cache.path)) continue;
        std::vector<std::string> gone;
        for (const DirectorySize& line : parse_directorysizes(cache.bytes)) {
#ifdef _WIN32
            const PathString name = os::from_utf8(line.name);
#else
            const PathString& name = line.name;
#endif
            if (!fs.exists(os::join(cache.files, name))) gone.push_back(line.name);
        }
        const std::string left = directorysizes_without(cache.bytes, gone);
        if (parse_directorysizes(left).empty()) continue;
        if (auto written = fs.create_file(cache.path, left); !written) failed.push_back({cache.path, written.error()});
    }
    return failed;
}

}  // namespace quelm
