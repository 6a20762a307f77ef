// Placeholder that keeps the tree linking while the layer is written.
#include "main/pool.h"
namespace quelm {
std::optional<std::vector<os::PathString>> pool_paths(const std::vector<os::PathString>&) { return std::nullopt; }
}  // namespace quelm
