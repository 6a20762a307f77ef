// The POSIX path grammar, key and text conversion.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/path.h"

namespace quelm::os {
namespace {

struct GrammarCase {
    const char* path;
    bool rooted;
    // A "." survives only as the first name of a relative path: "./a" keeps it, while "a/./b" and
    // "/./a/" lose it. ".." is kept and never resolved against the name before it, so "a/.." stays
    // two names.
    std::vector<std::string> names;
    // Unset when there is no name or the last one is "." or "..". "a/." still ends in "a", because
    // its dot was dropped, and "..." is an ordinary name.
    std::optional<std::string> final;
    // Rebuilt from the kept names, so "a/./b//c/" gives "a/b". Empty means a relative path of one
    // name; unset means there are no names, as for "" and "/".
    std::optional<std::string> parent;
    // The root counts as one component: "/a/b/.." has three names and counts 4, while "a/.."
    // counts 2.
    std::size_t count;
};

TEST(PathPosixTest, GrammarTable) {
    const GrammarCase cases[] = {
        {"", false, {}, std::nullopt, std::nullopt, 0},
        {"/", true, {}, std::nullopt, std::nullopt, 1},
        {"//", true, {}, std::nullopt, std::nullopt, 1},
        {".", false, {"."}, std::nullopt, "", 1},
        {"..", false, {".."}, std::nullopt, "", 1},
        {"a", false, {"a"}, "a", "", 1},
        {"./a", false, {".", "a"}, "a", ".", 2},
        {"a/./b//c/", false, {"a", "b", "c"}, "c", "a/b", 3},
        {"a/.", false, {"a"}, "a", "", 1},
        {"a/..", false, {"a", ".."}, std::nullopt, "a", 2},
        {"/a", true, {"a"}, "a", "/", 2},
        {"/./a/", true, {"a"}, "a", "/", 2},
        {"/a/b/..", true, {"a", "b", ".."}, std::nullopt, "/a/b", 4},
        {"//srv//x", true, {"srv", "x"}, "x", "/srv", 3},
        {"/a/\xff\xfe", true, {"a", "\xff\xfe"}, "\xff\xfe", "/a", 3},
        {"-h", false, {"-h"}, "-h", "", 1},
        {"/a/b/c", true, {"a", "b", "c"}, "c", "/a/b", 4},
        {"a/b", false, {"a", "b"}, "b", "a", 2},
        {"./a/b", false, {".", "a", "b"}, "b", "./a", 3},
        {"a/b/.", false, {"a", "b"}, "b", "a", 2},
        {"/a/./b", true, {"a", "b"}, "b", "/a", 3},
        {"/a/.b/c.", true, {"a", ".b", "c."}, "c.", "/a/.b", 4},
        {"/a/...", true, {"a", "..."}, "...", "/a", 3},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        const PathParts parts = parse_path(c.path);
        // Even "//srv//x" has no prefix here; its doubled slashes are read as single ones.
        EXPECT_TRUE(parts.prefix.empty());
        EXPECT_EQ(parts.rooted, c.rooted);
        EXPECT_EQ(parts.names, c.names);
        EXPECT_EQ(final_name(c.path), c.final);
        EXPECT_EQ(parent_path(c.path), c.parent);
        EXPECT_EQ(component_count(c.path), c.count);
        EXPECT_EQ(is_absolute(c.path), c.rooted);
    }
}

// Joining adds a slash only where none is there and tidies nothing else: "./d/" under "/work/"
// becomes "/work/./d/". A path that is already rooted ignores the working folder.
TEST(PathPosixTest, MakeAbsoluteAndJoin) {
    struct Case {
        const char* path;
        const char* cwd;
        const char* absolute;
    } cases[] = {
        {"a.txt", "/work", "/work/a.txt"},
        {"a.txt", "/", "/a.txt"},
        {"/x/a.txt", "/work", "/x/a.txt"},
        {"./d/", "/work/", "/work/./d/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(make_absolute(c.path, c.cwd), c.absolute);
    }
    EXPECT_EQ(join("/a", "b"), "/a/b");
    EXPECT_EQ(join("/a/", "b"), "/a/b");
    EXPECT_EQ(join("/", "b"), "/b");
}

// The key is made from the text, not from the parsed names: "/a/./b" keeps its dot in the key
// although the grammar gives it the same names as "/a/b". The root consists of a trailing slash
// alone, so its key is empty.
TEST(PathPosixTest, KeyDropsTrailingSlashesOnlyAndKeepsCase) {
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/home/Bob/", "/home/Bob"}, {"/home/bob//", "/home/bob"}, {"/", ""},
        {"/a/./b", "/a/./b"},        {"/x/\xff", "/x/\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_key(c.path), c.key);
    }
    EXPECT_NE(path_key("/home/Bob"), path_key("/home/bob"));
    EXPECT_EQ(KEY_SEPARATOR, '/');
}

TEST(PathPosixTest, TextReplacesEachMaximalIllFormedPartByOneReplacementCharacter) {
    // U+FFFD encoded as UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
        bool valid;
    } cases[] = {
        {"plain", "plain", true},
        {"gr\xC3\xBC\xC3\x9F \xE2\x80\x93 \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xE2\x80\x93 \xF0\x9F\x98\x80", true},
        {"a\xFF"
         "b",
         "a" + r + "b", false},
        {"\xC0\xAF", r + r, false},  // overlong lead: each byte alone
        {"\xE2\x80", r, false},      // truncated: one replacement
        {"\xE2\x80x", r + "x", false},
        {"\xED\xA0\x80", r + r + r, false},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r, false},  // above U+10FFFF
        {"\xF0\x9F\x98", r, false},
        {"\x80\x80", r + r, false},
    };
    // E2 80 begins a well-formed sequence, so the pair is replaced once. After ED only 80 to 9F
    // may follow, so in ED A0 80 no two bytes belong together and three replacements result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_utf8(c.bytes), c.text);
        EXPECT_EQ(is_valid_unicode(c.bytes), c.valid);
        EXPECT_EQ(from_utf8(c.bytes), c.bytes);  // bytes stay bytes
    }
}

}  // namespace
}  // namespace quelm::os
