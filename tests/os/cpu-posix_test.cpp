// The processor's features as the kernel reports them in /proc/cpuinfo.
#include "os/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quelm::os {
namespace {

// The words of the first "flags" line (x86 only; other processors name theirs differently).
std::set<std::string> kernel_flags(std::ifstream& in) {
    std::set<std::string> flags;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) flags.insert(w);
        break;
    }
    return flags;
}

struct FeatureFlag {
    CpuFeature feature;
    const char* flag;
};

// The kernel lists a feature only where it also saves its registers, so both
// answers must agree, for present and absent features alike.
TEST(CpuSupports, AgreesWithTheKernelsFlags) {
    std::ifstream in("/proc/cpuinfo");
    if (!in) GTEST_SKIP() << "no /proc/cpuinfo here";
    const std::set<std::string> flags = kernel_flags(in);
    const FeatureFlag cases[] = {
        {CpuFeature::Sse2, "sse2"}, {CpuFeature::Avx2, "avx2"}, {CpuFeature::Avx512f, "avx512f"}};
    for (const FeatureFlag& c : cases)
        EXPECT_EQ(cpu_supports(c.feature), flags.count(c.flag) == 1) << c.flag;
}

}  // namespace
}  // namespace quelm::os
