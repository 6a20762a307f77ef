#pragma once
// How the review names what the Recycle Bin / Trash holds, in the current
// language: the same words at the console and in the window.

#include <map>
#include <string>
#include <vector>

#include "lang/lang.h"
#include "plan/trash.h"

namespace quelm {

struct Plan;

// Said, with status 1 at the console, where the trash holds nothing.
inline constexpr BiText TRASH_EMPTY{"The trash is empty.", "Der Papierkorb ist leer."};

// A day as the current language writes it: 2026-12-01, 01.12.2026.
std::string date_text(const CivilDate& date);
// Where the item came from, "report.docx from C:\Users\me\Documents";
// empty where its record claims nothing.
std::string trash_original(const TrashItem& item);
// The review's line of one item: "report.docx – from C:\Users\me\Documents,
// deleted 2026-12-01  ($RAB12CD.docx)", and what is said instead where the
// record is missing, unreadable or alone.
std::string trash_item_line(const TrashItem& item);
// trash_original of each item and record that claims a place, by the
// path_key of the item's and the record's path.
std::map<std::string, std::string> trash_originals(const TrashContents& contents);
// The lines of the items and caches `plan` deletes, in the trash's order;
// an item the plan refused has none (its refusal says why).
std::vector<std::string> trash_listing(const Plan& plan, const TrashContents& contents);

}  // namespace quelm
