#pragma once
// Native path strings and the path grammar of the platform.
//
// Windows: UTF-16 (may hold unpaired surrogates), `\` and `/` separate outside
// verbatim paths, prefixes C:, \\server\share, \\.\name, \\?\C:, \\?\UNC\...
// POSIX: bytes (may be invalid UTF-8), `/` separates, no prefixes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::os {

#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
using PathString = std::basic_string<PathChar>;
// For the few texts that name a platform's own facilities.
inline constexpr bool IS_WINDOWS =
#ifdef _WIN32
    true;
#else
    false;
#endif
using PathView = std::basic_string_view<PathChar>;

// The separator this platform writes between a folder and a name.
inline constexpr PathChar SEPARATOR = PathChar(
#ifdef _WIN32
    '\\'
#else
    '/'
#endif
);

// Text for display: what is not valid Unicode becomes U+FFFD.
std::string to_utf8(PathView path);
// A path or name as quelm shows it at the console: the pieces of
// os/display.h, escapes written \n, \t, \r, \x1b, \xff (a byte that is no
// UTF-8) and \u{200B} (a character shown as its code point), so that a name
// can neither break a line, steer the terminal nor pass for another name.
// Ordinary text is unchanged.
std::string to_display(PathView path);
// The same for UTF-8 text that came from outside (a name, an argument).
std::string escape_controls(std::string_view text);
// Native form of UTF-8 text (invalid sequences become U+FFFD on Windows, stay bytes on POSIX).
PathString from_utf8(std::string_view text);
// Windows: no unpaired surrogate; POSIX: valid UTF-8.
bool is_valid_unicode(PathView path);

// Components of a path by the platform's grammar.
struct PathParts {
    PathString prefix;              // C:, \\server\share, \\?\C:, ... (always empty on POSIX)
    bool rooted = false;            // a root separator follows the prefix
    std::vector<PathString> names;  // the remaining components, `..` and a leading `.` included
};
PathParts parse_path(PathView path);

// The last component when it is a plain name (not a prefix, root, `.` or `..`).
std::optional<PathString> final_name(PathView path);
// The last name as the system looks it up: on Windows outside verbatim
// paths without the trailing dots and blanks Win32 drops; else as final_name.
std::optional<PathString> lookup_name(PathView path);
// Whether the path has both a prefix (Windows) and a root: needs no current directory.
bool is_absolute(PathView path);
// `path` made absolute against `cwd`; D:name stays drive-relative on Windows.
PathString make_absolute(PathView path, PathView cwd);
// The path without its last component; nullopt when the last component is a prefix or root.
std::optional<PathString> parent_path(PathView path);
// Number of components; the prefix and the root count one each.
std::size_t component_count(PathView path);
// `dir` + separator + `name`, without doubling a separator that ends `dir`.
PathString join(PathView dir, PathView name);

// The comparison key: Windows: full Unicode lower case, `/` as `\`, the verbatim
// prefix `\\?\` removed once, trailing `\` removed. POSIX: trailing `/` removed.
std::string path_key(PathView path);
// The separator as it appears in a key.
inline constexpr char KEY_SEPARATOR =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

}  // namespace quelm::os
