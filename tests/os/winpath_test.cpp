// The Windows path grammar; pure, so these tables run on every build.
#include "os/winpath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quelm::os::winpath {
namespace {

// Runs the Windows path grammar over tables of UTF-16 paths, without touching a file system. parse
// splits a path into prefix, root and names, and the tables for final name, absoluteness, parent
// and component count ask questions that follow from that split. The later tables cover building
// paths, comparison keys, the conversions between UTF-16 and UTF-8, and the names of terminal
// pipes. Most results pass through this helper so that failures read as UTF-8; to_utf8 writes
// U+FFFD for an unpaired surrogate and has a table of its own.
std::string u8(std::u16string_view s) { return to_utf8(s); }

struct ParseCase {
    std::u16string path;
    PrefixKind kind;
    // Kept as written in the path: //server/share keeps its slashes and c: its lower case.
    std::u16string prefix;
    // Set by a separator after the prefix, and also by a UNC, device or verbatim prefix alone:
    // \\server\share is rooted, C: is not.
    bool rooted;
    // A . is dropped unless it is the first name of a path without a root: .\a\.\b gives ., a and
    // b, but C:/work/docs/. gives work and docs. A .. stays, as nothing is resolved here. After a
    // verbatim prefix only the backslash separates and . stays too, so \\?\C:\a/b has the single
    // name a/b.
    std::vector<std::u16string> names;
};

TEST(WinPathTest, ParsesPrefixRootAndNames) {
    // Near misses change the kind: \\server without a share has no prefix, only a root and a name;
    // 1: is no drive, because a drive is a letter; and \\?\C:x is Verbatim, because VerbatimDisk
    // wants nothing but letter and colon in that component.
    const ParseCase cases[] = {
        {u"", PrefixKind::NoPrefix, u"", false, {}},
        {u"a", PrefixKind::NoPrefix, u"", false, {u"a"}},
        {u"a\\b/c", PrefixKind::NoPrefix, u"", false, {u"a", u"b", u"c"}},
        {u"a\\\\b//c\\", PrefixKind::NoPrefix, u"", false, {u"a", u"b", u"c"}},
        {u".", PrefixKind::NoPrefix, u"", false, {u"."}},
        {u".\\a\\.\\b\\.", PrefixKind::NoPrefix, u"", false, {u".", u"a", u"b"}},
        {u"..\\a\\..", PrefixKind::NoPrefix, u"", false, {u"..", u"a", u".."}},
        {u"\\a", PrefixKind::NoPrefix, u"", true, {u"a"}},
        {u"\\.", PrefixKind::NoPrefix, u"", true, {}},
        {u"/", PrefixKind::NoPrefix, u"", true, {}},
        {u"C:", PrefixKind::Disk, u"C:", false, {}},
        {u"c:name", PrefixKind::Disk, u"c:", false, {u"name"}},
        {u"C:.", PrefixKind::Disk, u"C:", false, {u"."}},
        {u"C:\\", PrefixKind::Disk, u"C:", true, {}},
        {u"C:/work/docs/.", PrefixKind::Disk, u"C:", true, {u"work", u"docs"}},
        {u"C:\\work\\docs\\", PrefixKind::Disk, u"C:", true, {u"work", u"docs"}},
        {u"C:\\folder\\..", PrefixKind::Disk, u"C:", true, {u"folder", u".."}},
        {u"1:\\x", PrefixKind::NoPrefix, u"", false, {u"1:", u"x"}},
        {u"\\\\server\\share", PrefixKind::Unc, u"\\\\server\\share", true, {}},
        {u"//server/share/dir/f", PrefixKind::Unc, u"//server/share", true, {u"dir", u"f"}},
        {u"\\\\server", PrefixKind::NoPrefix, u"", true, {u"server"}},
        {u"\\\\server\\", PrefixKind::NoPrefix, u"", true, {u"server"}},
        {u"\\\\.\\pipe\\x", PrefixKind::Device, u"\\\\.\\pipe", true, {u"x"}},
        {u"//./COM1", PrefixKind::Device, u"//./COM1", true, {}},
        {u"\\\\?\\C:\\a\\.\\b", PrefixKind::VerbatimDisk, u"\\\\?\\C:", true, {u"a", u".", u"b"}},
        {u"\\\\?\\C:", PrefixKind::VerbatimDisk, u"\\\\?\\C:", true, {}},
        {u"\\\\?\\C:\\", PrefixKind::VerbatimDisk, u"\\\\?\\C:", true, {}},
        {u"\\\\?\\C:\\a/b", PrefixKind::VerbatimDisk, u"\\\\?\\C:", true, {u"a/b"}},
        {u"\\\\?\\C:x", PrefixKind::Verbatim, u"\\\\?\\C:x", true, {}},
        {u"\\\\?\\UNC\\server\\share\\f", PrefixKind::VerbatimUnc, u"\\\\?\\UNC\\server\\share", true, {u"f"}},
        {u"\\\\?\\UNC\\server", PrefixKind::VerbatimUnc, u"\\\\?\\UNC\\server", true, {}},
        {u"\\\\?\\Volume{1}\\x", PrefixKind::Verbatim, u"\\\\?\\Volume{1}", true, {u"x"}},
        {u"\\\\?\\pictures\\..\\c.txt", PrefixKind::Verbatim, u"\\\\?\\pictures", true, {u"..", u"c.txt"}},
        // Another separator in the first four characters is no verbatim prefix.
        {u"//?/C:/x", PrefixKind::Unc, u"//?/C:", true, {u"x"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(u8(c.path));
        const Parts parts = parse(c.path);
        EXPECT_EQ(parts.kind, c.kind);
        EXPECT_EQ(u8(parts.prefix), u8(c.prefix));
        EXPECT_EQ(parts.rooted, c.rooted);
        std::vector<std::string> names, expected;
        for (const auto& n : parts.names) names.push_back(u8(n));
        for (const auto& n : c.names) expected.push_back(u8(n));
        EXPECT_EQ(names, expected);
    }
}

// The answer is the last name that parse would give, unless that is . or .. or there is none.
// C:\work\docs\. gives docs because the closing . is dropped; \\?\C:\a\. gives nothing because a
// verbatim path keeps it.
TEST(WinPathTest, FinalNameIsOnlyAPlainName) {
    const struct {
        std::u16string path;
        std::optional<std::u16string> name;
    } cases[] = {
        {u"", std::nullopt},
        {u"C:\\", std::nullopt},
        {u"C:", std::nullopt},
        {u"\\\\server\\share", std::nullopt},
        {u"\\\\server\\share\\", std::nullopt},
        {u".", std::nullopt},
        {u"..", std::nullopt},
        {u"C:\\folder\\..", std::nullopt},
        {u"\\", std::nullopt},
        {u"\\\\?\\C:\\a\\.", std::nullopt},
        {u"C:\\work\\docs\\.", u"docs"},
        {u"C:\\work\\docs\\", u"docs"},
        {u"C:/work/docs//", u"docs"},
        {u"a.txt", u"a.txt"},
        {u"D:name", u"name"},
        {u"\\\\?\\C:\\a/b", u"a/b"},
        {u"\\\\?\\UNC\\s\\h\\f.txt", u"f.txt"},
        {u"..\\x", u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.path));
        const auto got = final_name(c.path);
        // Must be an ASSERT: it leaves the test before an empty expected value could be
        // dereferenced below.
        ASSERT_EQ(got.has_value(), c.name.has_value());
        if (got) {
            EXPECT_EQ(u8(*got), u8(*c.name));
        }
    }
}

// C:x still depends on the current directory of its drive, and \x on the current drive. \\s\h
// needs no closing separator, since its prefix implies the root.
TEST(WinPathTest, AbsoluteNeedsPrefixAndRoot) {
    const struct {
        std::u16string path;
        bool absolute;
    } cases[] = {
        {u"C:\\x", true},
        {u"c:/", true},
        {u"C:x", false},
        {u"C:", false},
        {u"\\x", false},
        {u"x", false},
        {u"\\\\s\\h", true},
        {u"\\\\s\\h\\x", true},
        {u"\\\\?\\C:", true},
        {u"\\\\?\\C:\\x", true},
        {u"\\\\?\\UNC\\s\\h", true},
        {u"\\\\.\\pipe\\p", true},
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.path));
        EXPECT_EQ(is_absolute(c.path), c.absolute);
    }
}

// A path with a prefix of its own comes back unchanged, even D:name, which has no root. A rooted
// path takes only the prefix of the base, so \a in \\server\share\dir becomes \\server\share\a.
// Otherwise the text is appended as written, with its slashes and .. left in place, unless the
// base is verbatim. There .. stops at the root: ..\..\..\y in \\?\C:\work gives \\?\C:\y.
TEST(WinPathTest, MakeAbsoluteFollowsTheBase) {
    const struct {
        std::u16string path, cwd, expected;
    } cases[] = {
        {u"a.txt", u"C:\\work", u"C:\\work\\a.txt"},
        {u"a.txt", u"C:\\", u"C:\\a.txt"},
        {u"\\a.txt", u"C:\\work", u"C:\\a.txt"},
        {u"/a.txt", u"C:\\work", u"C:/a.txt"},
        {u"sub\\..\\a", u"C:\\work", u"C:\\work\\sub\\..\\a"},
        {u"D:name", u"C:\\work", u"D:name"},
        {u"C:\\x\\y", u"D:\\work", u"C:\\x\\y"},
        {u"\\\\s\\h\\x", u"C:\\work", u"\\\\s\\h\\x"},
        {u"\\\\?\\C:\\x", u"D:\\work", u"\\\\?\\C:\\x"},
        {u"a", u"\\\\server\\share\\dir", u"\\\\server\\share\\dir\\a"},
        {u"\\a", u"\\\\server\\share\\dir", u"\\\\server\\share\\a"},
        // A verbatim base takes no / . or .. from the system: they are applied here.
        {u"x/./y", u"\\\\?\\C:\\work", u"\\\\?\\C:\\work\\x\\y"},
        {u"..\\y", u"\\\\?\\C:\\work\\sub", u"\\\\?\\C:\\work\\y"},
        {u"..\\..\\..\\y", u"\\\\?\\C:\\work", u"\\\\?\\C:\\y"},
        {u"/y", u"\\\\?\\UNC\\s\\h\\dir", u"\\\\?\\UNC\\s\\h\\y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.path) + " in " + u8(c.cwd));
        EXPECT_EQ(u8(make_absolute(c.path, c.cwd)), u8(c.expected));
    }
}

TEST(WinPathTest, ParentDropsTheLastComponent) {
    const struct {
        std::u16string path;
        std::optional<std::u16string> parent;
    } cases[] = {
        {u"C:\\work\\a.txt", u"C:\\work"},
        {u"C:\\work\\\\a.txt\\", u"C:\\work"},
        {u"C:\\a", u"C:\\"},
        {u"C:a", u"C:"},
        {u"C:\\", std::nullopt},
        {u"C:", std::nullopt},
        {u"\\\\?\\C:\\a", u"\\\\?\\C:\\"},
        {u"\\\\?\\C:\\a\\b", u"\\\\?\\C:\\a"},
        {u"\\\\?\\UNC\\s\\h\\a", u"\\\\?\\UNC\\s\\h\\"},
        {u"\\\\?\\UNC\\s\\h", std::nullopt},
        {u"\\\\s\\h", std::nullopt},
        {u"a", u""},
        {u"./a", u"."},
        {u"\\a", u"\\"},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.path));
        const auto got = parent(c.path);
        ASSERT_EQ(got.has_value(), c.parent.has_value());
        if (got) {
            EXPECT_EQ(u8(*got), u8(*c.parent));
        }
    }
}

// Prefix, root and each name that parse keeps count one: C:/work/./a.txt/ is C:, root, work and
// a.txt, so 4, while C:a has no root and gives 2.
TEST(WinPathTest, ComponentCountCountsPrefixAndRoot) {
    const struct {
        std::u16string path;
        std::size_t count;
    } cases[] = {
        {u"", 0},
        {u"a", 1},
        {u"C:", 1},
        {u"C:a", 2},
        {u"C:\\", 2},
        {u"\\\\?\\C:\\", 2},
        {u"\\\\?\\C:\\work", 3},
        {u"\\\\?\\C:\\work\\a.txt", 4},
        {u"C:/work/./a.txt/", 4},
        {u"\\\\s\\h\\x", 3},
        {u"\\\\?\\UNC\\s\\h\\x\\y", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.path));
        EXPECT_EQ(component_count(c.path), c.count);
    }
}

// No backslash is added after an empty directory, a separator or a bare drive, where D:\a would
// mean the root instead of the drive's current directory. In a verbatim path / is part of a name,
// so \\?\C:\work/ still gets one.
TEST(WinPathTest, JoinAddsOneBackslash) {
    const struct {
        std::u16string dir, name, expected;
    } cases[] = {
        {u"\\\\?\\C:\\work", u"a", u"\\\\?\\C:\\work\\a"},
        {u"\\\\?\\C:\\", u"a", u"\\\\?\\C:\\a"},
        {u"C:/work/", u"a", u"C:/work/a"},
        {u"\\\\?\\C:\\work/", u"a", u"\\\\?\\C:\\work/\\a"},
        {u"D:", u"a", u"D:a"},
        {u"", u"a", u"a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.dir) + " + " + u8(c.name));
        EXPECT_EQ(u8(join(c.dir, c.name)), u8(c.expected));
    }
}

TEST(WinPathTest, PathKeyLowersAndNormalises) {
    const struct {
        std::u16string path;
        std::string key;
    } cases[] = {
        {u"C:\\Windows", "c:\\windows"},
        {u"c:/windows/", "c:\\windows"},
        {u"\\\\?\\C:\\WINDOWS", "c:\\windows"},
        {u"\\\\?\\C:\\", "c:"},
        {u"\\\\?\\UNC\\server\\share", "unc\\server\\share"},
        {u"\\\\server\\share", "\\\\server\\share"},
        {u"//?/C:/x", "c:\\x"},              // slashes become backslashes before the prefix is removed
        {u"\\\\?\\\\\\?\\c:", "\\\\?\\c:"},  // removed once only
        {u"\\\\?", "\\\\?"},
        {u"\\\\?\\", ""},
        {u"C:\\\u00C4RGER\\\u0130", "c:\\\u00e4rger\\i\u0307"},
        {u"C:\\\u039F\u0394\u039F\u03A3", "c:\\\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {u"C:\\\u03A3\u039F", "c:\\\u03c3\u03bf"},
        {u"C:\\\xD83D\xDE00", "c:\\\U0001F600"},
        {u"C:\\\xD801\xDC00", "c:\\\U00010428"},  // Deseret capital long I lowers
        {u"C:\\\xD800x", "c:\\\uFFFDx"},
        {u"C:\\x\xDC00", "c:\\x\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.path));
        EXPECT_EQ(path_key(c.path), c.key);
    }
}

TEST(WinPathTest, VerbatimFormLiftsTheLengthLimit) {
    const struct {
        std::u16string full, expected;
    } cases[] = {
        {u"C:\\x\\y", u"\\\\?\\C:\\x\\y"},      {u"\\\\server\\share\\x", u"\\\\?\\UNC\\server\\share\\x"},
        {u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},     {u"\\\\?\\UNC\\s\\h\\x", u"\\\\?\\UNC\\s\\h\\x"},
        {u"\\\\.\\pipe\\x", u"\\\\.\\pipe\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.full));
        EXPECT_EQ(u8(verbatim_form(c.full)), u8(c.expected));
    }
}

TEST(WinPathTest, Utf16ToUtf8ReplacesUnpairedSurrogates) {
    const struct {
        std::u16string text;
        std::string utf8;
        bool valid;
    } cases[] = {
        {u"", "", true},
        {u"abc", "abc", true},
        {u"\u00e4\u20ac", "\u00e4\u20ac", true},
        {u"\xD83D\xDE00", "\U0001F600", true},
        {u"\xD83D", "\uFFFD", false},
        {u"\xDE00\xD83D", "\uFFFD\uFFFD", false},
        {u"a\xD83Dz", "a\uFFFDz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(to_utf8(c.text), c.utf8);
        EXPECT_EQ(is_valid_utf16(c.text), c.valid);
    }
}

TEST(WinPathTest, Utf8ToUtf16ReplacesEachBrokenSequence) {
    const struct {
        std::string utf8;
        std::u16string text;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA4", u"\u00e4"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xC3", u"\uFFFD"},
        {"\xC3x", u"\uFFFDx"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong lead byte
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                            // truncated: one replacement
        {"\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20ac"},
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        // The bytes may be ill-formed, so they are printed in escaped form instead of raw.
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        EXPECT_EQ(to_utf8(from_utf8(c.utf8)), to_utf8(c.text));
    }
}

// Only the part after the last backslash counts. It must begin with msys- or cygwin-, in lower
// case, and have -pty later on: msys-x-pty passes, \pty-msys-1 has the wrong start, and in
// \msys-pty\other the last part is just other.
TEST(WinPathTest, RecognisesMsysAndCygwinPtyPipes) {
    const struct {
        std::u16string name;
        bool pty;
    } cases[] = {
        {u"\\msys-1888ae32e00d56aa-pty0-from-master", true},
        {u"\\Device\\NamedPipe\\cygwin-e022582115c10879-pty4-to-master", true},
        {u"msys-x-pty", true},
        {u"\\msys-1888ae32e00d56aa-cygwin-pipe", false},
        {u"\\pty-msys-1", false},
        {u"\\msys-pty\\other", false},
        {u"\\MSYS-1-pty0", false},
        {u"\\cygwin-", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.name));
        EXPECT_EQ(is_msys_pty_pipe_name(c.name), c.pty);
    }
}

}  // namespace
}  // namespace quelm::os::winpath
