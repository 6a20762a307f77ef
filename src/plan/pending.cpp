// Placeholders that keep the tree linking while the layer is written.
#include "plan/plan.h"
namespace quelm {
Plan build_plan(const std::vector<PathString>&) { return {}; }
os::Result<FileIdentity> probe_identity(const PathString& p) { return os::fs().probe(p); }
}  // namespace quelm
