#pragma once
// Tests that need root's powers (mounting images, giving files away, running
// the program as another user) and the tools they drive. Run by another user,
// or where a tool is missing, such a test skips and says why. Where the suite
// is meant to run as root (QUELM_TESTS_AS_ROOT set, as scripts/test-all sets
// it when run as root), a skip would hide the test: it fails instead.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quelm::test {

inline bool tool_installed(std::string_view tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Why a test that needs root for `what` (and the `tools`) cannot run here, or
// nothing when it can. A reason in a root run is also a failure.
inline std::optional<std::string> needs_root(std::string_view what, std::initializer_list<std::string_view> tools = {}) {
    std::optional<std::string> why;
    if (::geteuid() != 0) {
        why = std::string(what) + " needs root";
    } else {
        for (std::string_view tool : tools)
            if (!tool_installed(tool)) {
                why = std::string(what) + " needs " + std::string(tool) + ", which is not installed";
                break;
            }
    }
    const char* as_root = std::getenv("QUELM_TESTS_AS_ROOT");
    if (why && as_root && *as_root) ADD_FAILURE() << *why << " (QUELM_TESTS_AS_ROOT: this run must not skip it)";
    return why;
}

// A row of a test that this machine cannot have (a folder it lacks, a mount
// it refuses): said in the test's output, never dropped in silence. In a root
// run a row that needs only root (`root_row`) must not be missing.
inline void row_not_here(std::string_view row, std::string_view why, bool root_row = false) {
    std::printf("[ NOT HERE ] %.*s: %.*s\n", int(row.size()), row.data(), int(why.size()), why.data());
    const char* as_root = std::getenv("QUELM_TESTS_AS_ROOT");
    if (root_row && as_root && *as_root)
        ADD_FAILURE() << row << ": " << why << " (QUELM_TESTS_AS_ROOT: this run must not miss it)";
}

}  // namespace quelm::test

// Skips the test, saying why, unless it can have root (and the tools named):
// NEEDS_ROOT("mounting an image", {"mkfs.ext4"});
#define NEEDS_ROOT(...) \
    if (const std::optional<std::string> quelm_root_missing = ::quelm::test::needs_root(__VA_ARGS__)) \
    GTEST_SKIP() << *quelm_root_missing
