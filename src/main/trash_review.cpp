#include "main/trash_review.h"

#include <map>
#include <set>

#include "main/review.h"
#include "os/console.h"
#include "plan/plan.h"

namespace quelm {
namespace {

using os::Stream;

std::string padded(unsigned v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// How the item is named in the report: its original name and folder, and where the bin keeps it.
std::string original_of(const TrashItem& item) {
    if (!item.original_name) return {};
    if (!item.original_folder) return *item.original_name;
    return format_text(pick({"{name} from {folder}", "{name} aus {folder}"}),
                       {*item.original_name, *item.original_folder});
}

}  // namespace

std::string date_text(const CivilDate& date) {
    std::string year = std::to_string(date.year);
    while (year.size() < 4) year.insert(year.begin(), '0');
    if (current_lang() == Lang::German) return padded(date.day) + "." + padded(date.month) + "." + year;
    return year + "-" + padded(date.month) + "-" + padded(date.day);
}

std::string trash_item_line(const TrashItem& item) {
    const std::string stored = os::to_display(item.stored);
    std::string text;
    if (item.original_name) {
        text = item.original_folder
                   ? format_text(pick({"{name} \u2013 from {folder}", "{name} \u2013 aus {folder}"}),
                                 {*item.original_name, *item.original_folder})
                   : *item.original_name;
        if (item.deleted)
            text += format_text(pick({", deleted {date}", ", gel\u00f6scht am {date}"}), {date_text(*item.deleted)});
        text += item.item.empty()
                    ? format_text(pick({"  ({stored}, the record alone: its item is gone)",
                                        "  ({stored}, nur der Eintrag: sein Element fehlt)"}),
                                  {stored})
                    : "  (" + stored + ")";
    } else if (item.record_unreadable) {
        text = format_text(pick({"{stored} \u2013 its record cannot be read", "{stored} \u2013 sein Eintrag ist nicht lesbar"}),
                           {stored});
    } else {
        text = format_text(pick({"{stored} \u2013 no record of where it came from",
                                 "{stored} \u2013 kein Eintrag, woher es stammt"}),
                           {stored});
    }
    return "  " + text;
}

int run_console_trash(os::TrashFs& fs, bool dry_run) {
    const TrashContents contents = read_trash(fs, fs.trash_folders());
    for (const TrashFolderError& failed : contents.unreadable) {
        os::write_line(Stream::Err,
                       format_text(pick({"\u2717 NOT touched: {path} \u2013 {reason}",
                                         "\u2717 NICHT angefasst: {path} \u2013 {reason}"}),
                                   {os::to_display(failed.folder), describe_io_error(failed.error)}));
    }
    if (trash_paths(contents).empty()) {
        os::write_line(Stream::Err, pick(TRASH_EMPTY));
        return 1;
    }
    const Plan plan = plan_trash(PlanContext{os::real_fs(), os::protected_locations()}, contents);

    ReviewShape shape;
    shape.list = [&contents](const Plan& planned) {
        // Only what the plan holds is listed: a refused item was said on standard error.
        std::set<std::string> keys;
        for (const PlanEntry& entry : planned.entries) keys.insert(path_key(entry.path));
        const auto planned_path = [&](const os::PathString& path) {
            return !path.empty() && keys.count(path_key(path)) != 0;
        };
        for (const TrashItem& item : contents.items) {
            if (planned_path(item.item) || (item.item.empty() && planned_path(item.record)))
                os::write_line(Stream::Out, trash_item_line(item));
        }
        for (const TrashCache& cache : contents.caches) {
            if (!planned_path(cache.path)) continue;
            os::write_line(Stream::Out,
                           format_text(pick({"  {path} \u2013 the cache of folder sizes, written anew without the deleted items",
                                             "  {path} \u2013 Zwischenspeicher der Ordnergr\u00f6\u00dfen, ohne die "
                                             "gel\u00f6schten Elemente neu geschrieben"}),
                                       {os::to_display(cache.path)}));
        }
    };
    // Each item and record by the key of its path, named by where it came from.
    std::map<std::string, std::string> originals;
    for (const TrashItem& item : contents.items) {
        const std::string original = original_of(item);
        if (original.empty()) continue;
        for (const os::PathString* path : {&item.item, &item.record})
            if (!path->empty()) originals.emplace(path_key(*path), original);
    }
    shape.shown = [originals = std::move(originals)](const os::PathString& path) {
        const auto found = originals.find(path_key(path));
        if (found == originals.end()) return os::to_display(path);
        return found->second + " (" + os::to_display(path) + ")";
    };
    shape.after_run = [&fs, &contents] {
        bool all_written = true;
        for (const TrashFolderError& failed : rewrite_caches(fs, contents)) {
            os::write_line(Stream::Err, format_text(pick({"  NOT written anew: {path} \u2013 {reason}",
                                                          "  NICHT neu geschrieben: {path} \u2013 {reason}"}),
                                                    {os::to_display(failed.folder), describe_io_error(failed.error)}));
            all_written = false;
        }
        return all_written;
    };
    return review_plan(plan, dry_run, shape);
}

}  // namespace quelm
