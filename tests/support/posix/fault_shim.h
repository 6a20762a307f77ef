#pragma once
// Starting the program with the LD_PRELOAD shim that fails chosen system calls inside it.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/child.h"

namespace quelm::test {

// The shim's path as LD_PRELOAD takes it. LD_PRELOAD splits at blanks and
// colons and has no quoting: where the build tree's path holds one (a clone
// in "/tmp/a b"), a copy in a folder of its own under /tmp serves, removed at exit.
inline const std::string& fault_shim_path() {
    struct Copy {
        std::string folder, path = QUELM_FAULT_SHIM;
        Copy() {
            if (path.find_first_of(" \t\n:") == std::string::npos) return;
            char name[] = "/tmp/quelm-shim-XXXXXX";
            if (!::mkdtemp(name)) return;
            folder = name;
            const std::string copy = folder + "/fault_shim.so";
            std::error_code ec;
            if (std::filesystem::copy_file(QUELM_FAULT_SHIM, copy, ec)) path = copy;
        }
        ~Copy() {
            std::error_code ec;
            if (!folder.empty()) std::filesystem::remove_all(folder, ec);
        }
    };
    static const Copy copy;
    return copy.path;
}

// Adds to `run` the environment that loads the shim and has it fail `what`
// ("openat2", "random", "slow-write", ...), logging what it refused to `log`
// when one is given.
inline void use_fault_shim(ChildRun& run, const char* what, const std::filesystem::path& log = {}) {
    run.env.push_back({"LD_PRELOAD", fault_shim_path()});
    run.env.push_back({"QUELM_SHIM_FAIL", what});
    if (!log.empty()) run.env.push_back({"QUELM_SHIM_LOG", log.string()});
    // The sanitizer runtime of a sanitized build would insist on coming first.
    run.env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
}

}  // namespace quelm::test
