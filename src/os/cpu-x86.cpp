// The processor's features on x86, from CPUID and XGETBV as the compiler's
// run-time library reads them.
#include "os/cpu.h"

namespace quelm::os {

bool cpu_supports(CpuFeature feature) {
    __builtin_cpu_init();
    switch (feature) {
        case CpuFeature::Sse2:
            return __builtin_cpu_supports("sse2");
        case CpuFeature::Avx2:
            return __builtin_cpu_supports("avx2");
        case CpuFeature::Avx512f:
            return __builtin_cpu_supports("avx512f");
    }
    return false;
}

}  // namespace quelm::os
