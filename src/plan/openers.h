#pragma once
// Where the run could not tell a file in use from one that is not.

#include <string>

#include "lang/lang.h"
#include "os/fs.h"
#include "plan/plan.h"

namespace quelm {

// Fills plan.openers_unseen: each volume once, asked per file until it is known.
void note_unseen_openers(Plan& plan, os::PlanningFs& fs);

// The note on one such volume, in the current language.
std::string unseen_openers_note(const PathString& volume);

}  // namespace quelm
