#pragma once
// The process entry shared by both deliverables.

#include <vector>

#include "os/path.h"

namespace quelm {

// Parses the arguments (without the program name), runs the chosen mode and
// returns the exit status: 0 success, 1 nothing deleted / failure, 2 unknown option.
int run_program(const std::vector<os::PathString>& args);

}  // namespace quelm
