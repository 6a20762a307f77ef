/*
 * Works out where the prefix, the root and the names lie in a UTF-16 path and derives the path
 * operations from that. layout first lets parse_prefix settle the kind, the prefix length and
 * whether the text is verbatim, because that last answer decides which characters separate the
 * names behind it. The spans it records index the caller's text, so names and parents are cut from
 * the path as written. path_key goes another way, through decoded and lower-cased text, since it
 * yields a key for comparison.
 */
#include "os/winpath.h"

#include "os/unicode_lower.h"
#include "os/utf8.h"

namespace quelm::os::winpath {
namespace {

// Half-open: `end` is the index of the separator after the name, or the size of the text.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// Where the parts of a path lie in its text.
struct Layout {
    PrefixKind kind = PrefixKind::NoPrefix;
    std::size_t prefix_len = 0;
    bool verbatim = false;
    // True only when a separator really stands after the prefix. `rooted` can also be implied, as
    // in `\\server\share`, where there is no character for root_end to count.
    bool physical_root = false;
    bool rooted = false;
    std::vector<Span> names;

    std::size_t root_end() const { return prefix_len + (physical_root ? 1 : 0); }
};

bool is_any_separator(char16_t c) { return c == u'\\' || c == u'/'; }
bool is_separator(char16_t c, bool verbatim) { return c == u'\\' || (!verbatim && c == u'/'); }
bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::size_t find_separator(std::u16string_view p, std::size_t from, bool verbatim) {
    while (from < p.size() && !is_separator(p[from], verbatim)) ++from;
    // The size of the text, not npos, when no separator follows, so callers can use it directly as
    // an end.
    return from;
}

// Server and share after `start`: the end of the prefix, or npos when the server is missing.
std::size_t server_share_end(std::u16string_view p, std::size_t start, bool verbatim, bool need_share) {
    const std::size_t server_end = find_separator(p, start, verbatim);
    if (server_end == start) return std::u16string_view::npos;
    // need_share decides what a lone server means: `\\server` gives npos and so is no UNC prefix,
    // while `\\?\UNC\server` has a prefix that ends after the server.
    if (server_end == p.size()) return need_share ? std::u16string_view::npos : server_end;
    const std::size_t share_end = find_separator(p, server_end + 1, verbatim);
    if (share_end == server_end + 1) return need_share ? std::u16string_view::npos : server_end;
    return share_end;
}

void parse_prefix(std::u16string_view p, Layout& l) {
    const std::size_t n = p.size();
    if (n >= 2 && is_any_separator(p[0]) && is_any_separator(p[1])) {
        // Only the exact text \\?\ makes a path verbatim; other separators change its meaning.
        if (n >= 4 && p.substr(0, 4) == u"\\\\?\\") {
            l.verbatim = true;
            if (p.substr(4, 4) == u"UNC\\") {
                l.kind = PrefixKind::VerbatimUnc;
                const std::size_t end = server_share_end(p, 8, /*verbatim=*/true, /*need_share=*/false);
                // Without a server the prefix is just the eight characters `\\?\UNC\`.
                l.prefix_len = end == std::u16string_view::npos ? 8 : end;
            } else if (n >= 6 && is_ascii_letter(p[4]) && p[5] == u':' && (n == 6 || p[6] == u'\\')) {
                // Needs the colon to end the text or a backslash to follow; `\\?\C:x` goes to the
                // last branch, with all of it as the prefix.
                l.kind = PrefixKind::VerbatimDisk;
                l.prefix_len = 6;
            } else {
                l.kind = PrefixKind::Verbatim;
                l.prefix_len = find_separator(p, 4, /*verbatim=*/true);
            }
            return;
        }
        if (n >= 4 && p[2] == u'.' && is_any_separator(p[3])) {
            l.kind = PrefixKind::Device;
            l.prefix_len = find_separator(p, 4, /*verbatim=*/false);
            return;
        }
        const std::size_t end = server_share_end(p, 2, /*verbatim=*/false, /*need_share=*/true);
        // Otherwise the kind stays NoPrefix, and `\\server` is read as a rooted path with the
        // single name `server`.
        if (end != std::u16string_view::npos) {
            l.kind = PrefixKind::Unc;
            l.prefix_len = end;
        }
        return;
    }
    if (n >= 2 && is_ascii_letter(p[0]) && p[1] == u':') {
        l.kind = PrefixKind::Disk;
        l.prefix_len = 2;
    }
}

Layout layout(std::u16string_view p) {
    Layout l;
    parse_prefix(p, l);
    std::size_t i = l.prefix_len;
    l.physical_root = i < p.size() && is_separator(p[i], l.verbatim);
    l.rooted = l.physical_root || (l.kind != PrefixKind::NoPrefix && l.kind != PrefixKind::Disk);
    if (l.physical_root) ++i;
    const std::size_t body = i;
    while (i < p.size()) {
        const std::size_t end = find_separator(p, i, l.verbatim);
        const std::u16string_view name = p.substr(i, end - i);
        // `.\a\.\b` keeps `.`, `a` and `b`, while `\.\a` keeps only `a`. Empty names drop in
        // verbatim paths too.
        const bool keep = !name.empty() && (name != u"." || l.verbatim || (i == body && !l.rooted));
        if (keep) l.names.push_back({i, end});
        i = end + 1;
    }
    return l;
}

std::u16string_view slice(std::u16string_view p, Span s) { return p.substr(s.begin, s.end - s.begin); }

void append_utf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // Reverses the pairing in decode_utf16: U+1F600 leaves 0xF600, whose upper ten bits give
        // D83D and lower ten DE00.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

std::u32string decode_utf16(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate at the very
        // end fails the bounds test and is replaced below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += char32_t(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += utf8::REPLACEMENT;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Parts parse(std::u16string_view path) {
    const Layout l = layout(path);
    Parts parts;
    parts.kind = l.kind;
    parts.prefix = std::u16string(path.substr(0, l.prefix_len));
    parts.rooted = l.rooted;
    for (const Span& s : l.names) parts.names.emplace_back(slice(path, s));
    return parts;
}

std::optional<std::u16string> final_name(std::u16string_view path) {
    const Layout l = layout(path);
    if (l.names.empty()) return std::nullopt;
    const std::u16string_view last = slice(path, l.names.back());
    if (last == u"." || last == u"..") return std::nullopt;
    return std::u16string(last);
}

std::optional<std::u16string> lookup_name(std::u16string_view path) {
    std::optional<std::u16string> name = final_name(path);
    if (!name) return std::nullopt;
    // Whether the ending counts depends on the prefix, so the layout is taken from the whole path,
    // not from the bare name.
    if (layout(path).verbatim) return name;
    const std::size_t end = name->find_last_not_of(u". ");
    // A name such as `...` passes final_name but has nothing left once its dots are dropped.
    if (end == std::u16string::npos) return std::nullopt;
    name->resize(end + 1);
    return name;
}

bool is_absolute(std::u16string_view path) {
    const Layout l = layout(path);
    // Neither half is enough: `\a` still lacks a drive, and `C:a` depends on that drive's current
    // directory.
    return l.kind != PrefixKind::NoPrefix && l.rooted;
}

std::optional<std::u16string> parent(std::u16string_view path) {
    const Layout l = layout(path);
    if (l.names.empty()) return std::nullopt;
    // Cutting at the end of the second-last name also drops what lies between the two: `C:\a\.\b`
    // gives `C:\a`.
    if (l.names.size() >= 2) return std::u16string(path.substr(0, l.names[l.names.size() - 2].end));
    // The root separator stays, so `C:\a` gives `C:\` and not the drive-relative `C:`.
    return std::u16string(path.substr(0, l.root_end()));
}

std::size_t component_count(std::u16string_view path) {
    const Layout l = layout(path);
    // `C:\a` counts 3 and `C:\a\b` counts 4; build_plan sorts by this number to put a folder
    // before its contents.
    return (l.kind != PrefixKind::NoPrefix ? 1 : 0) + (l.rooted ? 1 : 0) + l.names.size();
}

std::u16string join(std::u16string_view dir, std::u16string_view name) {
    std::u16string out(dir);
    if (dir.empty()) return std::u16string(name);
    const Layout l = layout(dir);
    // `C:` and `x` must give `C:x`; a backslash would turn the drive-relative path into one from
    // the root.
    const bool bare_drive = l.kind == PrefixKind::Disk && l.prefix_len == dir.size();
    if (!is_separator(dir.back(), l.verbatim) && !bare_drive) out += u'\\';
    out += name;
    return out;
}

std::u16string make_absolute(std::u16string_view path, std::u16string_view cwd) {
    const Layout p = layout(path);
    if (p.kind != PrefixKind::NoPrefix) return std::u16string(path);  // absolute, or drive-relative D:name
    if (path.empty()) return std::u16string(cwd);

    const Layout base = layout(cwd);
    if (base.verbatim) {
        std::vector<std::u16string_view> names;
        // A rooted path starts again from the prefix of `cwd`, so the names of `cwd` are left out.
        if (!p.rooted)
            for (const Span& s : base.names) names.push_back(slice(cwd, s));
        for (const Span& s : p.names) {
            const std::u16string_view name = slice(path, s);
            if (name == u".") continue;
            if (name == u"..") {
                // Surplus `..` stops at the prefix: `..\..\x` on `\\?\C:\a` gives `\\?\C:\x`.
                if (!names.empty()) names.pop_back();
                continue;
            }
            names.push_back(name);
        }
        std::u16string out(cwd.substr(0, base.prefix_len));
        // Written even when no name is left, so that the result is `\\?\C:\` with its root.
        out += u'\\';
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += u'\\';
            out += names[i];
        }
        return out;
    }
    // `path` brings its own separator: `\x` against `C:\a\b` becomes `C:\x`.
    if (p.rooted) return std::u16string(cwd.substr(0, base.prefix_len)) + std::u16string(path);
    // Any `.` or `..` stays in the text here, for the system to resolve.
    return join(cwd, path);
}

std::string path_key(std::u16string_view path) {
    const std::u32string lower = to_lower_full(decode_utf16(path));
    std::string key;
    key.reserve(lower.size());
    for (char32_t c : lower) utf8::append(key, c == U'/' ? U'\\' : c);
    // Comes after the slashes are mapped, so `//?/C:/A` loses these four characters as well and
    // gets the same key as `C:\A\`, namely `c:\a`.
    if (key.size() >= 4 && key.compare(0, 4, "\\\\?\\") == 0) key.erase(0, 4);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// The input must be normalised already, because behind `\\?\` the system no longer takes `/` as a
// separator; system_path calls GetFullPathNameW first for that reason.
std::u16string verbatim_form(std::u16string_view full_path) {
    const Layout l = layout(full_path);
    if (l.verbatim || l.kind == PrefixKind::Device) return std::u16string(full_path);
    // The two leading backslashes are cut off because `\\?\UNC\` takes their place.
    if (l.kind == PrefixKind::Unc) return u"\\\\?\\UNC\\" + std::u16string(full_path.substr(2));
    return u"\\\\?\\" + std::u16string(full_path);
}

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decode_utf16(text)) utf8::append(out, c);
    return out;
}

std::u16string from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // A broken sequence becomes one U+FFFD; the byte that broke it is read again.
        const utf8::Decoded c = utf8::decode(text);
        append_utf16(out, c.code_point);
        // The loop ends only if decode reports a length of at least one, for broken input too.
        text.remove_prefix(c.length);
    }
    return out;
}

bool is_valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return false;
        }
        // The low half of a pair was stepped over together with its high half, so one met here
        // stands alone.
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
    }
    return true;
}

bool is_msys_pty_pipe_name(std::u16string_view pipe_name) {
    const std::size_t slash = pipe_name.rfind(u'\\');
    const std::u16string_view last = slash == std::u16string_view::npos ? pipe_name : pipe_name.substr(slash + 1);
    // substr stops at the end of the text, so a shorter name simply compares unequal.
    const bool known = last.substr(0, 5) == u"msys-" || last.substr(0, 7) == u"cygwin-";
    return known && last.find(u"-pty") != std::u16string_view::npos;
}

}  // namespace quelm::os::winpath
