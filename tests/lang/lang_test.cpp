#include "lang/lang.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main/options.h"
#include "os/result.h"
#include "support/child.h"

namespace quelm {
namespace {

TEST(LangFromSetting, Table) {
    struct Row {
        const char* setting;
        Lang expected;
    };
    const Row rows[] = {
        {"de", Lang::German},
        {"DE", Lang::German},
        {"de-AT", Lang::German},
        {"de_DE.UTF-8", Lang::German},
        {"de.", Lang::German},
        {"\"de\"", Lang::German},
        {"\"\"de\"\"", Lang::German},
        {" \t\r\n\v\fde ", Lang::German},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085de\u3000", Lang::German},
        {" \"De_CH\" ", Lang::German},
        {"deu", Lang::English},
        {"German", Lang::English},
        {"en", Lang::English},
        {"fr", Lang::English},
        {"d", Lang::English},
        {"", Lang::English},
        {"de-", Lang::German},
        {"\" de\"", Lang::English},  // white space inside the quotes stays
        {"\"de \"", Lang::English},
        {"\u200bde", Lang::English},  // zero width space is not white space
        {"\u00c4de", Lang::English},
        {"d\u0435", Lang::English},  // Cyrillic e
        {"DE\u00a0", Lang::German},
        {"de\u2013AT", Lang::English},
        {"dex", Lang::English},
        {"\"", Lang::English},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lang_from_setting(row.setting), row.expected) << "setting [" << row.setting << "]";
    }
}

TEST(TrimUnicodeSpace, Table) {
    struct Row {
        std::string_view in, out;
    };
    const Row rows[] = {
        {"", ""},
        {"   ", ""},
        {" yes ", "yes"},
        {"\tyes\r\n", "yes"},
        {"\u3000ja\u00a0", "ja"},
        {"\u2003 yes no \u2009", "yes no"},
        {"yes\u200b", "yes\u200b"},
        {"\xe2\x80", "\xe2\x80"},            // a cut sequence is not white space
        {" \xff ", "\xff"},                  // invalid bytes stay
        {"\xe0\x80\xa0x", "\xe0\x80\xa0x"},  // an overlong blank is not a blank
        {"\u00e4 ", "\u00e4"},
        {" \xed\xa0\x80 ", "\xed\xa0\x80"},         // an encoded surrogate is no character
        {"\xf4\x90\x80\x80 ", "\xf4\x90\x80\x80"},  // nor is what lies above U+10FFFF
        {"\xe3\x80 \xe3\x80\x80", "\xe3\x80"},      // a cut sequence before an ideographic space
        {"\xc2\x85x\xc2\x85", "x"},                 // NEL, two bytes
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trim_unicode_space(row.in), row.out) << "input [" << row.in << "]";
    }
}

TEST(FormatSize, Table) {
    struct Row {
        std::uint64_t bytes;
        const char* text;
    };
    const Row rows[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},  // a tie, to even
        {1331, "1.3 KB"},
        {1792, "1.8 KB"},  // a tie, to even
        {1843, "1.8 KB"},
        {2304, "2.2 KB"},        // a tie, to even
        {2816, "2.8 KB"},        // a tie, to even
        {1048575, "1024.0 KB"},  // the unit is chosen before the rounding
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {1073741824, "1.0 GB"},
        {1099511627776ull, "1.0 TB"},
        {1ull << 60, "1048576.0 TB"},
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const Row& row : rows) EXPECT_EQ(format_size(row.bytes), row.text) << row.bytes;
}

TEST(FormatText, FillsPlaceholdersInOrder) {
    EXPECT_EQ(format_text("{path}: {reason}", {"a", "b"}), "a: b");
    EXPECT_EQ(format_text("x {n} y", {"{z}"}), "x {z} y");  // values are not scanned again
    EXPECT_EQ(format_text("{a}{b}", {"1", "2"}), "12");
    EXPECT_EQ(format_text("no placeholder", {"1"}), "no placeholder");
    EXPECT_EQ(format_text("{a} and {b}", {"1"}), "1 and {b}");
}

// The suite speaks English (support/main.cpp sets QUELM_LANG=en before any
// test), so here the English text of a pair is picked. The language is
// decided once per process: German is seen in programs started with
// QUELM_LANG set, which print the help text's pick of the pair.
TEST(BiTextPick, FollowsCurrentLang) {
    const BiText text{"english", "deutsch"};
    EXPECT_EQ(current_lang(), Lang::English);
    EXPECT_EQ(pick(text), "english");
    EXPECT_EQ(text.pick(), "english");

    struct Row {
        const char* quelm_lang;
        std::string_view expected;
    };
    const Row rows[] = {{"de", HELP_TEXT.de}, {"en", HELP_TEXT.en}};
    for (const Row& row : rows) {
        test::ChildRun run;
        run.args = {"--help"};
        run.env = {{"QUELM_LANG", row.quelm_lang}};
        const test::ChildResult r = test::run_quelm(run);
        EXPECT_EQ(r.status, 0) << row.quelm_lang;
        EXPECT_EQ(r.out, std::string(row.expected) + "\n") << "QUELM_LANG=" << row.quelm_lang;
    }
}

// Each kind in both languages, the language given explicitly: the suite itself speaks English.
TEST(DescribeIoError, ByKindInBothLanguages) {
    const os::OsError sharing{32, os::ErrorKind::Other, "The process cannot access the file"};
    const os::OsError missing{2, os::ErrorKind::NotFound, "The system cannot find the file"};
    const os::OsError denied{5, os::ErrorKind::PermissionDenied, "Access is denied."};
    const os::OsError refused{5, os::ErrorKind::Unexpected, "Input/output error"};
    struct Row {
        os::OsError error;
        std::string en, de;
    };
    const std::vector<Row> rows = {
        {missing, "does not exist", "existiert nicht"},
        {denied, "permission denied", "keine Berechtigung"},
        {os::OsError::found(os::ErrorKind::Unexpected), "unexpected situation", "unerwartete Situation"},
        // A refusal the system gave a code for is still told as unexpected.
        {refused, "unexpected situation", "unerwartete Situation"},
        {os::OsError::found(os::ErrorKind::ShortWrite), "failed to write whole buffer",
         "Puffer nicht vollst\u00e4ndig geschrieben"},
        {os::OsError::found(os::ErrorKind::UnsafeFolder),
         "folder not safe to use (a link, another user's, or writable by others)",
         "Ordner nicht sicher verwendbar (ein Link, der eines anderen Benutzers oder f\u00fcr andere beschreibbar)"},
        // The system's own words, with its code, in either language.
        {sharing, "The process cannot access the file (os error 32)",
         "The process cannot access the file (os error 32)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe_io_error(row.error, Lang::English), row.en) << row.en;
        EXPECT_EQ(describe_io_error(row.error, Lang::German), row.de) << row.en;
    }
    EXPECT_EQ(describe_io_error(sharing), describe_io_error(sharing, current_lang()));
}

TEST(DescribeIoError, RealSystemErrors) {
    // The backend classifies the codes: a missing file.
    EXPECT_EQ(describe_io_error(os::OsError::from_code(2), Lang::English), "does not exist");
    EXPECT_EQ(describe_io_error(os::OsError::from_code(2), Lang::German), "existiert nicht");
}

}  // namespace
}  // namespace quelm
