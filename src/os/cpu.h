#pragma once
// What the processor runs beyond the baseline the program is built for, for
// code that picks its implementation at run time.

namespace quelm::os {

enum class CpuFeature { Sse2, Avx2, Avx512f };

// Whether this processor, and the system (which must save the wider
// registers), runs `feature`. Always false on processors other than x86.
bool cpu_supports(CpuFeature feature);

}  // namespace quelm::os
