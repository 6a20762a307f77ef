#pragma once
// A fake folder tree in place of the file system, and a controlled environment
// for the protection rules, for one test.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "os/protect.h"
#include "plan/fake_fs.h"
#include "plan/refusal.h"

namespace quelm::test {

class PlanTest : public ::testing::Test {
protected:
    Plan plan(std::initializer_list<std::string_view> given) {
        std::vector<os::PathString> paths;
        for (std::string_view p : given) paths.push_back(os::from_utf8(p));
        return build(paths);
    }
    Plan plan_native(std::initializer_list<std::string_view> rels) { return plan_native_in(fake, rels); }
    // The same over another fake tree (a row's own).
    Plan plan_native_in(os::PlanningFs& fs, std::initializer_list<std::string_view> rels) {
        std::vector<os::PathString> paths;
        for (std::string_view rel : rels) paths.push_back(fake_path(rel));
        return build(paths, fs);
    }
    Plan build(const std::vector<os::PathString>& paths) { return build(paths, fake); }
    Plan build(const std::vector<os::PathString>& paths, os::PlanningFs& fs) {
        const os::ProtectedLocations protected_now = locations();
        return build_plan(PlanContext{fs, protected_now}, paths);
    }

    // The protected locations as `env` and `tables` give them.
    os::ProtectedLocations locations() {
        return os::protected_locations({[this](const char* name) -> std::optional<os::PathString> {
                                            auto it = env.find(name);
                                            if (it == env.end()) return std::nullopt;
                                            return it->second;
                                        },
                                        [this] { return tables; }});
    }

    FakeFs fake;
    std::map<std::string, os::PathString> env;
    // The accounts and mounts the rules see; none unless a test sets them.
    os::SystemTables tables;
};

}  // namespace quelm::test
