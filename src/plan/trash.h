#pragma once
// The Recycle Bin / Trash as a source of paths for the ordinary planner:
// each item with its record, and what the record claims about where it came
// from, for the review.

#include <optional>
#include <string>
#include <vector>

#include "os/path.h"
#include "os/trash.h"
#include "plan/plan.h"
#include "plan/trash_records.h"

namespace quelm {

using os::PathString;

// One deleted item: what the bin stores, and what its record says.
struct TrashItem {
    PathString item;    // the item as stored (files/NAME, $R…); empty: a record without its item
    PathString record;  // info/NAME.trashinfo, $I…; empty: an item without its record
    PathString stored;  // the item's name in the bin (the record's where it has no item)
    // The record's claim, shown only (display text): the original name and its folder.
    std::optional<std::string> original_name;
    std::optional<std::string> original_folder;
    std::optional<CivilDate> deleted;
    // A record that is there but cannot be read (and so claims nothing).
    bool record_unreadable = false;
};

// A directorysizes cache: planned for destruction, written anew afterwards
// with the lines of the items still there.
struct TrashCache {
    PathString path;
    PathString files;  // the files/ folder its lines name items of
    std::string bytes;
};

// A trash folder (or its files/ or info/) that could not be listed.
struct TrashFolderError {
    PathString folder;
    os::OsError error;
};

struct TrashContents {
    std::vector<TrashItem> items;  // per folder, by stored name
    std::vector<TrashCache> caches;
    std::vector<TrashFolderError> unreadable;
};

// Reads the items and records of `folders`. The folders themselves, files/,
// info/, the SID folder and its desktop.ini are no items.
TrashContents read_trash(os::TrashFs& fs, const std::vector<os::TrashFolder>& folders);

// What to plan, in order: each item and its record, then the caches.
std::vector<PathString> trash_paths(const TrashContents& contents);

// The plan of the trash: every item and its record, then the caches. An
// item the plan refuses keeps its record, which still says where it came from.
Plan plan_trash(const PlanContext& context, const TrashContents& contents);

// After a run: each cache whose old file is gone is written anew with the
// lines of the items still in files/, where any are left. A cache whose old
// file is still there (its destruction failed) is left as it is. Returns the
// caches that could not be written, with the error.
std::vector<TrashFolderError> rewrite_caches(os::TrashFs& fs, const TrashContents& contents);

}  // namespace quelm
