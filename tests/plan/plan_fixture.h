#pragma once
// A fake folder tree in place of the file system, and a controlled environment
// for the protection rules, for the lifetime of one test.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "os/protect.h"
#include "plan/fake_fs.h"
#include "plan/refusal.h"

namespace quelm::test {

class PlanTest : public ::testing::Test {
protected:
    Plan plan(std::initializer_list<std::string_view> given) {
        std::vector<os::PathString> paths;
        for (std::string_view p : given) paths.push_back(os::from_utf8(p));
        return build_plan(paths);
    }
    Plan plan_native(std::initializer_list<std::string_view> rels) {
        std::vector<os::PathString> paths;
        for (std::string_view rel : rels) paths.push_back(fake_path(rel));
        return build_plan(paths);
    }

    FakeFs fake;
    std::map<std::string, os::PathString> env;
    // The accounts and mounts the rules see; none unless a test sets them.
    os::SystemTables tables;

private:
    os::PlanningFsOverride fs_override_{fake};
    os::ProtectEnvironmentOverride env_override_{[this](const char* name) -> std::optional<os::PathString> {
                                                     auto it = env.find(name);
                                                     if (it == env.end()) return std::nullopt;
                                                     return it->second;
                                                 },
                                                 [this] { return tables; }};
};

}  // namespace quelm::test
