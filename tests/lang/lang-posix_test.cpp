// Without QUELM_LANG the language follows LC_ALL, LC_MESSAGES, LANG (the first
// that is set and not empty), observed through the help text of the program.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/child.h"

namespace quelm {
namespace {

using Env = std::optional<std::string>;

TEST(QuelmProgramPosix, LanguageFromLocaleVariables) {
    struct Row {
        Env quelm_lang, lc_all, lc_messages, lang;
        bool german;
    };
    const Row rows[] = {
        {std::nullopt, "de_AT.UTF-8", std::nullopt, std::nullopt, true},
        {std::nullopt, "de_CH", "en_US", "en_US", true},
        {std::nullopt, "", "de_DE.UTF-8", "en_US", true},  // an empty value is skipped
        {std::nullopt, std::nullopt, std::nullopt, "de", true},
        {std::nullopt, "C", "de_DE", "de_DE", false},  // the first set one decides
        {std::nullopt, "en_GB.UTF-8", std::nullopt, "de_DE", false},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"\xff", "de_DE.UTF-8", std::nullopt, std::nullopt, true},  // not UTF-8: counts as unset
        {"de\xc3", std::nullopt, std::nullopt, std::nullopt, false},
        {"en", "de_DE.UTF-8", std::nullopt, std::nullopt, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        test::ChildRun run;
        run.args = {"--help"};
        run.env = {{"QUELM_LANG", row.quelm_lang},
                   {"LC_ALL", row.lc_all},
                   {"LC_MESSAGES", row.lc_messages},
                   {"LANG", row.lang}};
        auto r = test::run_quelm(run);
        EXPECT_EQ(r.status, 0) << "row " << index;
        // The Linux texts, LUKS in place of BitLocker.
        EXPECT_EQ(r.out.size(), row.german ? 721u : 686u) << "row " << index;
        ++index;
    }
}

}  // namespace
}  // namespace quelm
