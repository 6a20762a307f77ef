// Lines from standard input, as every platform reads them: a byte at a time.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "os/console_sink.h"

namespace quelm::os {
namespace {

struct ByteLineCase {
    const char* name;
    std::string input;
    bool fails_after_input;  // the read after the input fails; else it is the end of input
    std::optional<std::string> line;
    std::size_t bytes_taken;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ByteLineCase; without it, failures would show the struct's raw bytes.
void PrintTo(const ByteLineCase& c, std::ostream* out) { *out << c.name; }

class ReadLineByBytes : public ::testing::TestWithParam<ByteLineCase> {};

TEST_P(ReadLineByBytes, TakesOneLineAndNoMore) {
    const ByteLineCase& c = GetParam();
    std::size_t taken = 0;
    // `taken` moves only when a byte is handed over, so it equals the bytes consumed. Past the
    // input, each further call gives the same End or Failed.
    const auto line = read_line_by_bytes([&](char& byte) {
        if (taken == c.input.size()) return c.fails_after_input ? ByteRead::Failed : ByteRead::End;
        byte = c.input[taken++];
        return ByteRead::Byte;
    });
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(taken, c.bytes_taken) << "what follows the line break stays for the next reader";
}

// A failed read discards the "ha" already gathered, while a plain end of input returns "last". In
// not_utf8 the lead byte C3 lacks its continuation byte, yet the break is still consumed: two
// bytes taken, then nullopt.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLineByBytes,
    ::testing::Values(ByteLineCase{"up_to_the_break", "yes\nno\n", false, "yes\n", 4},
                      ByteLineCase{"to_the_end_of_input", "last", false, "last", 4},
                      ByteLineCase{"end_of_input_at_once", "", false, "", 0},
                      ByteLineCase{"a_failed_read", "ha", true, std::nullopt, 2},
                      ByteLineCase{"a_failed_read_at_once", "", true, std::nullopt, 0},
                      ByteLineCase{"utf8", "\xC3\xA4nd\r\n", false, "\xC3\xA4nd\r\n", 6},
                      ByteLineCase{"not_utf8", "\xC3\n", false, std::nullopt, 2}),
    [](const ::testing::TestParamInfo<ByteLineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelm::os
