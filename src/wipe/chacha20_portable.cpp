// The engine table of builds for processors without the x86 vector engines:
// every engine runs as the portable one (none of them is available there).
#include "wipe/chacha20.h"

namespace quelm::chacha20::detail {
namespace {

constexpr Kernel SCALAR[] = {{4, blocks4_scalar}};

}  // namespace

std::span<const Kernel> kernels(Engine) { return SCALAR; }

}  // namespace quelm::chacha20::detail
