// Command-line splitting by the rules of the Microsoft C run-time. Where the
// old (before 2008) and the current run-time differ – two double quotes inside
// a quoted run – this follows the current one (msvcr100 and later, UCRT): they
// give one literal quote and the quoted run goes on.
#include "os/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/winpath.h"

namespace quelm::os {
namespace {

std::vector<std::string> utf8(const std::vector<std::u16string>& args) {
    std::vector<std::string> out;
    for (const auto& a : args) out.push_back(winpath::to_utf8(a));
    return out;
}

struct SplitCase {
    std::u16string line;
    std::vector<std::string> args;  // the program name first
};

TEST(CmdlineTest, SplitsLikeTheCRuntime) {
    const SplitCase cases[] = {
        {u"", {}},
        {u"p", {"p"}},
        {u"p a b", {"p", "a", "b"}},
        {u"p  a\t\tb  \t", {"p", "a", "b"}},
        {u" a b", {"", "a", "b"}},
        // The program name: quotes toggle and vanish, backslashes are plain.
        {u"\"C:\\Program Files\\q.exe\" x", {"C:\\Program Files\\q.exe", "x"}},
        {u"C:\\d\\\"q u\"\\q.exe x", {"C:\\d\\q u\\q.exe", "x"}},
        {u"p\\\"x y", {"p\\x y"}},
        {u"\"p\"\"q\" r", {"pq", "r"}},
        // Arguments.
        {u"p \"a b\" c", {"p", "a b", "c"}},
        {u"p a\"b c\"d", {"p", "ab cd"}},
        {u"p \"\"", {"p", ""}},
        {u"p \"\" \"\"", {"p", "", ""}},
        {u"p a\\\\b", {"p", "a\\\\b"}},
        {u"p a\\", {"p", "a\\"}},
        {u"p \\\"a", {"p", "\"a"}},
        {u"p a\\\\\\\"b", {"p", "a\\\"b"}},          // 2n+1 backslashes: n and a literal quote
        {u"p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},  // 2n backslashes: n, the quote delimits
        {u"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {u"p \"a\"\"b\"", {"p", "a\"b"}},  // "" inside quotes: a literal quote
        {u"p \"a\"\"\"", {"p", "a\""}},
        {u"p \"\"\"a b\"\"\"", {"p", "\"a b\""}},
        {u"p \"a\"\" b\" c", {"p", "a\" b", "c"}},  // the quoted run goes on after ""
        {u"p a\"\"b", {"p", "ab"}},                 // outside quotes "" is an empty run
        {u"p \"unterminated arg", {"p", "unterminated arg"}},
        {u"p a\nb", {"p", "a\nb"}},  // only blank and tab separate
        {u"p -- -h", {"p", "--", "-h"}},
        {u"p \xD800x", {"p", "\uFFFDx"}},  // surrogates pass through untouched
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(winpath::to_utf8(c.line));
        EXPECT_EQ(utf8(split_command_line(c.line)), c.args);
    }
}

TEST(CmdlineTest, ArgumentsSkipTheProgramName) {
    EXPECT_EQ(utf8(command_line_arguments(u"\"C:\\a b\\q.exe\" \"x y\" z")), (std::vector<std::string>{"x y", "z"}));
    EXPECT_TRUE(command_line_arguments(u"q.exe").empty());
    EXPECT_TRUE(command_line_arguments(u"").empty());
}

TEST(CmdlineTest, KeepsUnpairedSurrogatesForTheCaller) {
    const auto args = command_line_arguments(u"q \xD800");
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], std::u16string(1, char16_t(0xD800)));
    EXPECT_FALSE(winpath::is_valid_utf16(args[0]));
}

}  // namespace
}  // namespace quelm::os
