#pragma once
// The Windows path grammar as pure functions over UTF-16 text. The Windows
// backend uses them for every path; they compile everywhere so that their
// tables of cases also run in the native test build.
//
// A path is an optional prefix, an optional root separator and names:
//   C:                     disk (drive-relative without a root)
//   \\server\share         unc
//   \\.\name               device
//   \\?\C:                 verbatim disk
//   \\?\UNC\server\share   verbatim unc
//   \\?\name               verbatim
// Outside verbatim paths `\` and `/` both separate; empty names and `.` drop,
// except a `.` that starts a relative path; a trailing separator is ignored;
// `..` is a name of its own. In verbatim paths only `\` separates and `.`
// stays. Every prefix except a plain disk implies a root.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::os::winpath {

enum class PrefixKind { NoPrefix, Disk, Unc, Device, Verbatim, VerbatimDisk, VerbatimUnc };

struct Parts {
    PrefixKind kind = PrefixKind::NoPrefix;
    std::u16string prefix;              // the prefix as written
    bool rooted = false;                // a root separator follows, or the prefix implies one
    std::vector<std::u16string> names;  // the components after prefix and root
};

Parts parse(std::u16string_view path);

// The last component when it is a plain name (not a prefix, root, `.` or `..`).
std::optional<std::u16string> final_name(std::u16string_view path);
// The last name as the system looks it up: outside verbatim paths Win32
// drops trailing dots and blanks ("a.txt. " is a.txt); a verbatim path keeps
// them. nullopt where final_name has none, or nothing would be left.
std::optional<std::u16string> lookup_name(std::u16string_view path);
// Has a prefix and a root: needs no current directory.
bool is_absolute(std::u16string_view path);
// `path` made absolute against the current directory `cwd`: D:name stays as it
// is (drive-relative), \name keeps only the prefix of `cwd`, anything else is
// appended to `cwd`. Onto a verbatim `cwd` the names are appended with `\`,
// `.` dropped and `..` taking off the name before it, since the system would
// not interpret them there.
std::u16string make_absolute(std::u16string_view path, std::u16string_view cwd);
// The path without its last component, as written; nullopt when the last
// component is a prefix or root (or there is none). "a" gives "".
std::optional<std::u16string> parent(std::u16string_view path);
// Number of components; the prefix and the root count one each.
std::size_t component_count(std::u16string_view path);
// `dir`, a backslash unless `dir` ends in a separator or is a bare drive, and `name`.
std::u16string join(std::u16string_view dir, std::u16string_view name);

// The comparison key: UTF-8 of the full Unicode lower case (unpaired surrogates
// as U+FFFD), `/` as `\`, one leading `\\?\` removed, trailing `\` removed.
std::string path_key(std::u16string_view path);

// A full (absolute, normalised) path in the form that lifts the length limit:
// C:\x → \\?\C:\x, \\server\share\x → \\?\UNC\server\share\x; verbatim and
// device paths are returned unchanged.
std::u16string verbatim_form(std::u16string_view full_path);

// UTF-16 ↔ UTF-8. Unpaired surrogates and invalid UTF-8 become U+FFFD.
std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view text);
// No unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

// A pipe through which an MSYS or Cygwin terminal stands in for a console:
// the part after the last backslash begins with "msys-" or "cygwin-" and
// contains "-pty".
bool is_msys_pty_pipe_name(std::u16string_view pipe_name);

}  // namespace quelm::os::winpath
