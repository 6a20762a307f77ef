/*
 * Turns the macros QUELM_EXE and QUELMW_EXE, taken as UTF-8, into paths for run_program.
 */
#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm::test {

std::filesystem::path quelm_exe() { return path_from_utf8(QUELM_EXE); }
std::filesystem::path quelmw_exe() { return path_from_utf8(QUELMW_EXE); }

}  // namespace quelm::test
