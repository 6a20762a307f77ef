// The POSIX path grammar: bytes, `/` separates, no prefixes.
#include <cstring>

#include "os/path.h"
#include "os/posix/utf8-posix.h"

namespace quelm::os {
namespace posix {

std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* maximal) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        *maximal = 1;
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) lo = 0xA0;   // no overlong forms
        if (lead == 0xED) hi = 0x9F;   // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
        *maximal = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < need && i + k < s.size(); ++k) {
        const unsigned char b = byte(i + k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
    }
    *maximal = k;
    return k == need ? need : 0;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t maximal = 0;
        const std::size_t n = utf8_sequence(s, i, &maximal);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t maximal = 0;
        const std::size_t n = utf8_sequence(s, i, &maximal);
        if (n != 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += maximal;
        }
    }
    return out;
}

}  // namespace posix

std::string to_utf8(PathView path) { return posix::sanitize_utf8(path); }
PathString from_utf8(std::string_view text) { return PathString(text); }
bool is_valid_unicode(PathView path) { return posix::is_valid_utf8(path); }

PathParts parse_path(PathView path) {
    PathParts parts;
    parts.rooted = !path.empty() && path.front() == '/';
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == PathView::npos) end = path.size();
        const PathView name = path.substr(i, end - i);
        // Only a `.` that opens a relative path is kept: it says "here" explicitly.
        const bool keep_dot = i == 0 && name == ".";
        if (!name.empty() && (name != "." || keep_dot)) parts.names.emplace_back(name);
        i = end + 1;
    }
    return parts;
}

std::optional<PathString> final_name(PathView path) {
    PathParts parts = parse_path(path);
    if (parts.names.empty()) return std::nullopt;
    PathString& last = parts.names.back();
    if (last == "." || last == "..") return std::nullopt;
    return std::move(last);
}

bool is_absolute(PathView path) { return !path.empty() && path.front() == '/'; }

PathString make_absolute(PathView path, PathView cwd) {
    if (is_absolute(path)) return PathString(path);
    return join(cwd, path);
}

std::optional<PathString> parent_path(PathView path) {
    const PathParts parts = parse_path(path);
    if (parts.names.empty()) return std::nullopt;  // empty, or the root alone
    PathString parent = parts.rooted ? "/" : "";
    for (std::size_t i = 0; i + 1 < parts.names.size(); ++i) {
        if (i != 0) parent += '/';
        parent += parts.names[i];
    }
    return parent;
}

std::size_t component_count(PathView path) {
    const PathParts parts = parse_path(path);
    return (parts.rooted ? 1 : 0) + parts.names.size();
}

PathString join(PathView dir, PathView name) {
    PathString out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (!dir.empty() && dir.back() != '/') out += '/';
    out.append(name);
    return out;
}

std::string path_key(PathView path) {
    std::size_t n = path.size();
    while (n > 0 && path[n - 1] == '/') --n;
    return std::string(path.substr(0, n));
}

}  // namespace quelm::os
