// The engine table of x86 builds: each vector engine, then its narrower peers.
#include "wipe/chacha20.h"

namespace quelm::chacha20::detail {
namespace {

constexpr Kernel VECTOR[] = {{16, blocks16_avx512}, {8, blocks8_avx2}, {4, blocks4_sse2}};
constexpr Kernel SCALAR[] = {{4, blocks4_scalar}};

}  // namespace

std::span<const Kernel> kernels(Engine engine) {
    switch (engine) {
        case Engine::Avx512:
            return VECTOR;
        case Engine::Avx2:
            return std::span(VECTOR).subspan(1);
        case Engine::Sse2:
            return std::span(VECTOR).subspan(2);
        case Engine::Scalar:
            break;
    }
    return SCALAR;
}

}  // namespace quelm::chacha20::detail
