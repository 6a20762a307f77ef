// Processors other than x86 have none of the x86 features.
#include "os/cpu.h"

namespace quelm::os {

bool cpu_supports(CpuFeature) { return false; }

}  // namespace quelm::os
