// The POSIX path grammar: bytes, `/` separates, no prefixes.
#include <cstring>

#include "os/path.h"
#include "os/utf8.h"

namespace quelm::os {

// Handles POSIX paths by lexical work alone, without asking the file system. parse_path splits a
// path into a rooted flag and names, and final_name, parent_path and component_count build on that
// split. join and path_key work on the raw bytes instead, so repeated slashes inside their input
// survive.
std::string to_utf8(PathView path) { return utf8::sanitize(path); }
PathString from_utf8(std::string_view text) { return PathString(text); }
bool is_valid_unicode(PathView path) { return utf8::is_valid(path); }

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
        // Empty names come from leading, doubled or trailing slashes: `./a//./b/` gives `.`, `a`,
        // `b`. A `..` stays, since dropping it with the name before it could change the target
        // when that name is a symbolic link.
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

std::optional<PathString> lookup_name(PathView path) { return final_name(path); }

bool is_absolute(PathView path) { return !path.empty() && path.front() == '/'; }

PathString make_absolute(PathView path, PathView cwd) {
    if (is_absolute(path)) return PathString(path);
    return join(cwd, path);
}

namespace {

// No empty component, no `.` but one that opens the path, no trailing `/`:
// the components are the text between the separators as it stands.
bool is_plain(PathView path) {
    if (path.empty() || path.back() == '/') return false;
    // One pass: a deep path has many separators to look past.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] != '/') continue;
        if (path[i + 1] == '/') return false;
        if (path[i + 1] == '.' && (i + 2 == path.size() || path[i + 2] == '/')) return false;
    }
    return true;
}

}  // namespace

std::optional<PathString> parent_path(PathView path) {
    // The usual case, planned paths of every entry, without splitting.
    if (is_plain(path)) {
        const std::size_t last = path.rfind('/');
        if (last == PathView::npos) return PathString();
        return PathString(last == 0 ? path.substr(0, 1) : path.substr(0, last));
    }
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
    // The root counts as one: `/a/b` is 3, `/` is 1, an empty path 0.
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
