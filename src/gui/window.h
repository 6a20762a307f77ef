#pragma once
// The window front end.

#include <optional>
#include <string>
#include <vector>

#include "os/path.h"

namespace quelm {

// Opens the window (plans `paths` first when not empty) and returns when it
// is closed: nullopt on success, else the toolkit's error text.
std::optional<std::string> run_window(const std::vector<os::PathString>& paths);

}  // namespace quelm
