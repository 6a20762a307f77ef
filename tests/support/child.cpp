#include "support/child.h"

namespace quelm::test {

std::filesystem::path quelm_exe() { return std::filesystem::u8path(QUELM_EXE); }
std::filesystem::path quelmw_exe() { return std::filesystem::u8path(QUELMW_EXE); }

}  // namespace quelm::test
