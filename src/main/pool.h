#pragma once
// Pools the paths of simultaneous context-menu invocations into one window.

#include <optional>
#include <vector>

#include "os/path.h"

namespace quelm {

// The merged list when this process became the leader; nullopt when another leads.
std::optional<std::vector<os::PathString>> pool_paths(const std::vector<os::PathString>& paths);

}  // namespace quelm
