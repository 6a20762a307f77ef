// Paths on Windows: UTF-16 text under the grammar of os/winpath.
#include "os/path.h"
#include "os/win32/util-win32.h"

namespace quelm::os {

// Lossy for an unpaired surrogate, which turns into U+FFFD; is_valid_unicode tells beforehand
// whether that would happen.
std::string to_utf8(PathView path) { return win32::utf8(path); }
PathString from_utf8(std::string_view text) { return win32::wide_from_utf8(text); }
bool is_valid_unicode(PathView path) { return winpath::is_valid_utf16(win32::u16(path)); }

// u16 and wide copy unit by unit, so the names come back exactly as written, unpaired surrogates
// included. The prefix kind is not carried over.
PathParts parse_path(PathView path) {
    winpath::Parts parts = winpath::parse(win32::u16(path));
    PathParts out;
    out.prefix = win32::wide(parts.prefix);
    out.rooted = parts.rooted;
    for (const auto& name : parts.names) out.names.push_back(win32::wide(name));
    return out;
}

std::optional<PathString> final_name(PathView path) {
    if (auto name = winpath::final_name(win32::u16(path))) return win32::wide(*name);
    return std::nullopt;
}

std::optional<PathString> lookup_name(PathView path) {
    if (auto name = winpath::lookup_name(win32::u16(path))) return win32::wide(*name);
    return std::nullopt;
}

bool is_absolute(PathView path) { return winpath::is_absolute(win32::u16(path)); }

PathString make_absolute(PathView path, PathView cwd) {
    return win32::wide(winpath::make_absolute(win32::u16(path), win32::u16(cwd)));
}

std::optional<PathString> parent_path(PathView path) {
    if (auto parent = winpath::parent(win32::u16(path))) return win32::wide(*parent);
    return std::nullopt;
}

std::size_t component_count(PathView path) { return winpath::component_count(win32::u16(path)); }

PathString join(PathView dir, PathView name) { return win32::wide(winpath::join(win32::u16(dir), win32::u16(name))); }

std::string path_key(PathView path) { return winpath::path_key(win32::u16(path)); }

namespace win32 {

PathString system_path(const PathString& path) {
    // Below this length every call accepts the path as it is.
    constexpr std::size_t CLASSIC_LIMIT = 248;
    if (path.size() < CLASSIC_LIMIT) return path;
    const std::u16string text = u16(path);
    const winpath::PrefixKind kind = winpath::parse(text).kind;
    // Returned before GetFullPathNameW, whose normalising could alter names that a verbatim path
    // spells literally.
    if (kind == winpath::PrefixKind::Verbatim || kind == winpath::PrefixKind::VerbatimDisk ||
        kind == winpath::PrefixKind::VerbatimUnc || kind == winpath::PrefixKind::Device)
        return path;
    // The headroom lets a path that is already full fit at the first call; a relative one also
    // takes in the current directory and may need another turn.
    std::wstring full(path.size() + 16, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;  // the call that receives it reports the problem
        // On success n leaves out the terminating null and is below the size. Otherwise it is the
        // size needed with the null: a result of 300 characters for a buffer of 280 gives 301, and
        // the loop asks again.
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    // By now the separators are backslashes and `.` and `..` are resolved, which the system would
    // not do behind the verbatim prefix.
    return wide(winpath::verbatim_form(u16(full)));
}

}  // namespace win32
}  // namespace quelm::os
