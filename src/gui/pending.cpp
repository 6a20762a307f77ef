// Placeholder that keeps the tree linking while the window is written.
#include "gui/window.h"
namespace quelm {
std::optional<std::string> run_window(const std::vector<os::PathString>&) {
    return std::string("window not implemented yet");
}
}  // namespace quelm
