// Paths as shown: control characters escaped, everything else as it is.
#include <gtest/gtest.h>

#include <string>

#include "os/path.h"

namespace quelm {
namespace {

TEST(Display, ControlCharactersAreEscapedVisibly) {
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\u00e9 \u2013 \u201cq\u201d \u2717 \U0001F600", "caf\u00e9 \u2013 \u201cq\u201d \u2717 \U0001F600"},
        {"back\\slash", "back\\slash"},
        {"line\nfeed", "line\\nfeed"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {"tab\there", "tab\\there"},
        {"\x1b[1A\x1b[2Kgone", "\\x1b[1A\\x1b[2Kgone"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"bell\a unit\x1f", "bell\\x07 unit\\x1f"},
        {"del\x7f", "del\\x7f"},
        {"c1 \u0085 next line, \u009b csi", "c1 \\x85 next line, \\x9b csi"},
        {"\u0080\u009f\u00a0", "\\x80\\x9f\u00a0"},  // the C1 range ends before U+00A0
        {"\u2028 line separator stays", "\u2028 line separator stays"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(os::escape_controls(row.text), row.shown) << row.shown;
        EXPECT_EQ(os::to_display(os::from_utf8(row.text)), row.shown) << row.shown;
        EXPECT_EQ(os::to_display(os::from_utf8(row.text)).find('\n'), std::string::npos) << row.shown;
    }
}

TEST(Display, WhatIsNotUnicodeStaysReplacedAsToUtf8DoesIt) {
    // An unpaired surrogate on Windows, a byte that is no UTF-8 on POSIX.
    os::PathString path = os::from_utf8("a\tb");
    path += static_cast<os::PathChar>(os::SEPARATOR == '\\' ? 0xD800 : 0xFF);
    EXPECT_EQ(os::to_display(path), "a\\tb\uFFFD");
}

}  // namespace
}  // namespace quelm
