#pragma once
// Starting the program with the LD_PRELOAD shim that fails chosen system calls inside it.

#include <filesystem>

#include "support/child.h"

namespace quelm::test {

// Adds to `run` the environment that loads the shim and has it fail `what`
// ("openat2", "random", "slow-write", ...), logging what it refused to `log`
// when one is given.
inline void use_fault_shim(ChildRun& run, const char* what, const std::filesystem::path& log = {}) {
    run.env.push_back({"LD_PRELOAD", QUELM_FAULT_SHIM});
    run.env.push_back({"QUELM_SHIM_FAIL", what});
    if (!log.empty()) run.env.push_back({"QUELM_SHIM_LOG", log.string()});
    // The sanitizer runtime of a sanitized build would insist on coming first.
    run.env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
}

}  // namespace quelm::test
