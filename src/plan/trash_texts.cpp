/*
 * Puts the trash's contents into words for the review, choosing the language at each call.
 * trash_item_line and trash_original word a single item; trash_listing and trash_originals go over
 * the whole contents. These two match paths by path_key, so plan entries and trash items meet
 * under the same key. Nothing here reads the disk or changes the plan.
 */
#include "plan/trash_texts.h"

#include <set>

#include "lang/lang.h"
#include "plan/plan.h"

namespace quelm {
namespace {

std::string padded(unsigned v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

}  // namespace

// The year is filled to four digits, so year 987 reads "0987-03-05", or "05.03.0987" in German.
std::string date_text(const CivilDate& date) {
    std::string year = std::to_string(date.year);
    while (year.size() < 4) year.insert(year.begin(), '0');
    if (current_lang() == Lang::German) return padded(date.day) + "." + padded(date.month) + "." + year;
    return year + "-" + padded(date.month) + "-" + padded(date.day);
}

std::string trash_original(const TrashItem& item) {
    // Empty text stands for no claim, and trash_originals skips the item by it. A name without its
    // folder is still given alone.
    if (!item.original_name) return {};
    if (!item.original_folder) return *item.original_name;
    return format_text(pick({"{name} from {folder}", "{name} aus {folder}"}),
                       {*item.original_name, *item.original_folder});
}

std::string trash_item_line(const TrashItem& item) {
    const std::string stored = os::to_display(item.stored);
    std::string text;
    // A known name decides first; only without one does it matter whether the record was
    // unreadable or absent. Folder and date are each added only where the record gives them.
    if (item.original_name) {
        text = item.original_folder
                   ? format_text(pick({"{name} \u2013 from {folder}", "{name} \u2013 aus {folder}"}),
                                 {*item.original_name, *item.original_folder})
                   : *item.original_name;
        if (item.deleted)
            text += format_text(pick({", deleted {date}", ", gel\u00f6scht am {date}"}), {date_text(*item.deleted)});
        // An empty item path means that only the record is left, so the stored name in brackets is
        // the record's.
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
    return text;
}

std::map<std::string, std::string> trash_originals(const TrashContents& contents) {
    std::map<std::string, std::string> originals;
    for (const TrashItem& item : contents.items) {
        const std::string original = trash_original(item);
        if (original.empty()) continue;
        // Both paths lead to the same text, so it can be looked up by the item or by its record.
        // emplace keeps the first text where a key comes up twice.
        for (const os::PathString* path : {&item.item, &item.record})
            if (!path->empty()) originals.emplace(path_key(*path), original);
    }
    return originals;
}

std::vector<std::string> trash_listing(const Plan& plan, const TrashContents& contents) {
    std::set<std::string> keys;
    for (const PlanEntry& entry : plan.entries) keys.insert(path_key(entry.path));
    // An empty path is ruled out before its key is made: it stands for a missing half, not for
    // something planned.
    const auto planned = [&](const os::PathString& path) { return !path.empty() && keys.count(path_key(path)) != 0; };
    std::vector<std::string> lines;
    for (const TrashItem& item : contents.items) {
        // The record counts only where there is no item. With both in the plan the item gets one
        // line, and a record planned without its existing item gets none.
        if (planned(item.item) || (item.item.empty() && planned(item.record))) lines.push_back(trash_item_line(item));
    }
    for (const TrashCache& cache : contents.caches) {
        if (!planned(cache.path)) continue;
        lines.push_back(format_text(
            pick({"{path} \u2013 the cache of folder sizes, written anew without the deleted items",
                  "{path} \u2013 Zwischenspeicher der Ordnergr\u00f6\u00dfen, ohne die gel\u00f6schten Elemente neu "
                  "geschrieben"}),
            {os::to_display(cache.path)}));
    }
    return lines;
}

}  // namespace quelm
