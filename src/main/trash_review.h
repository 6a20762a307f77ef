#pragma once
// The console review of the Recycle Bin / Trash (--trash): every item shown
// by where it came from, planned with its record as the ordinary plan.

#include <string>

#include "lang/lang.h"
#include "os/trash.h"
#include "plan/trash.h"

namespace quelm {

inline constexpr BiText TRASH_EMPTY{"The trash is empty.", "Der Papierkorb ist leer."};

// The review line of one item: "report.docx – from C:\Users\me\Documents,
// deleted 2026-12-01  ($RAB12CD.docx)", in the current language.
std::string trash_item_line(const TrashItem& item);
// A day as the current language writes it: 2026-12-01, 01.12.2026.
std::string date_text(const CivilDate& date);

// Plans every item of the trash folders `fs` names with its record, reviews,
// confirms and runs the plan as the review of given paths does; "The trash
// is empty." and status 1 where there is nothing in them. Returns the exit
// status: 0 or 1.
int run_console_trash(os::TrashFs& fs, bool dry_run);

}  // namespace quelm
