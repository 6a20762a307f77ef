#pragma once
// The window front end.

#include <optional>
#include <string>
#include <vector>

#include "os/path.h"

namespace quelm {

// The window's client size at 100 % scale: as it opens, and the least it can be made.
inline constexpr int WINDOW_WIDTH = 560;
inline constexpr int WINDOW_HEIGHT = 460;
inline constexpr int MIN_WINDOW_WIDTH = 420;
inline constexpr int MIN_WINDOW_HEIGHT = 320;

// A length given at 100 %, in pixels at `scale`.
inline int scaled(int logical, float scale) { return static_cast<int>(logical * scale + 0.5f); }

// Opens the window (plans `paths` first when not empty) and returns when it
// is closed: nullopt on success, else the toolkit's error text.
std::optional<std::string> run_window(const std::vector<os::PathString>& paths);

}  // namespace quelm
