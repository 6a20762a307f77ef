#pragma once
// An in-memory folder tree for planning tests: listing order, volumes, links,
// and failures are set by the test; every probe and listing is counted.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/lang.h"
#include "os/fs.h"
#include "os/path.h"
#include "plan/plan.h"

namespace quelm::test {

inline bool windows_paths() { return os::SEPARATOR == os::PathChar('\\'); }

// "w/a.txt" as an absolute native path: /w/a.txt, or \\?\C:\w\a.txt on Windows.
inline os::PathString fake_path(std::string_view rel) {
    std::string text = windows_paths() ? "\\\\?\\C:\\" : "/";
    for (char c : rel) text += (c == '/' && windows_paths()) ? '\\' : c;
    return os::from_utf8(text);
}
inline std::string shown(std::string_view rel) { return os::to_utf8(fake_path(rel)); }

inline os::OsError not_found_error() {
    return os::OsError{2, os::ErrorKind::NotFound, "The system cannot find the file specified."};
}
inline os::OsError denied_error() {
    return os::OsError{5, os::ErrorKind::PermissionDenied, "Access is denied."};
}
// The system's path for an item names another one (or none).
inline os::OsError changed_error() {
    return os::OsError{123, os::ErrorKind::Changed, "The filename is incorrect."};
}
inline os::OsError other_error() { return os::OsError{1117, os::ErrorKind::Other, "I/O device error."}; }

// A complete planning file system in memory: it derives from the planning
// interface alone, so no call of a planning test can reach the real disk.
class FakeFs final : public os::PlanningFs {
public:
    struct Node {
        os::PathString path;
        FileIdentity identity;
        std::vector<os::PathString> names;  // listing order
    };

    FakeFs() {
        const FileIdentity root{.kind = EntryKind::Folder, .link_count = 1, .volume_serial = 1, .file_index = 1};
        nodes_[key("")] = Node{fake_path(""), root, {}};
    }

    // Adds an item under its parent (which must exist), listed after the parent's earlier items.
    FileIdentity& add(std::string_view rel, EntryKind kind, std::uint64_t size = 0, std::uint32_t links = 1,
                      std::uint64_t serial = 1) {
        const os::PathString path = fake_path(rel);
        const std::string parent_rel(rel.substr(0, rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/')));
        const std::string name(rel.substr(rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/') + 1));
        nodes_.at(key(parent_rel)).names.push_back(os::from_utf8(name));
        Node& node = nodes_[key(rel)];
        node.path = path;
        node.identity = FileIdentity{
            .kind = kind, .size = size, .link_count = links, .volume_serial = serial, .file_index = next_index_++};
        return node.identity;
    }
    FileIdentity& folder(std::string_view rel) { return add(rel, EntryKind::Folder); }
    FileIdentity& file(std::string_view rel, std::uint64_t size = 0) { return add(rel, EntryKind::File, size); }
    FileIdentity& link(std::string_view rel) { return add(rel, EntryKind::Link); }
    FileIdentity& identity(std::string_view rel) { return nodes_.at(key(rel)).identity; }

    // The folder `rel` is a link or junction leading to `target_rel`: it is
    // followed when it is part of a folder to canonicalise.
    void redirect(std::string_view rel, std::string_view target_rel) { redirects_[key(rel)] = fake_path(target_rel); }

    // `alias_rel` is another spelling the file system resolves to `real_rel`
    // (an 8.3 short name, a case variant NTFS folds together, a stream
    // suffix). A listed alias is found by a directory lookup (stored_name
    // answers with the real name); an unlisted one only opens the item.
    void alias(std::string_view alias_rel, std::string_view real_rel, bool listed = true) {
        aliases_[key(alias_rel)] = Alias{key(real_rel), listed};
    }
    // Names inside the folder `rel` are looked up ignoring ASCII case, as on
    // vfat or ext4 with casefold; realpath keeps the spelling it was given there.
    void case_insensitive(std::string_view rel) { folded_roots_.push_back(key(rel)); }

    // The item `rel` is held by the system under `final_rel`: under Wine a
    // Linux link shows as what it points to, with its target's path.
    void relocate(std::string_view rel, std::string_view final_rel) { finals_[key(rel)] = fake_path(final_rel); }
    // Looks names up as Win32 does: a path that is not verbatim and whose
    // last name is a DOS device (nul.txt, COM1.log) finds the device, stored
    // as its bare lower-case name; and a trailing dot is dropped even from a
    // verbatim name, as the folder search does.
    void win32_lookups() { win32_lookups_ = true; }
    void fail_final_path(std::string_view rel, os::OsError e) { final_errors_[key(rel)] = std::move(e); }

    void fail_probe(std::string_view rel, os::OsError e) { probe_errors_[key(rel)] = std::move(e); }
    void fail_list(std::string_view rel, os::ListError::Stage stage, os::OsError e) {
        list_errors_[key(rel)] = os::ListError{stage, std::move(e)};
    }
    // The current directory exactly as the system would report it (UTF-8); nullopt: unreadable.
    void set_cwd(std::optional<std::string_view> text) {
        cwd_ = text ? std::optional<os::PathString>(os::from_utf8(*text)) : std::nullopt;
    }

    // What the medium query answers for the item `rel` (in place unless set), its calls counted.
    void set_medium(std::string_view rel, os::Medium medium) { media_[key(rel)] = std::move(medium); }
    int medium_calls(std::string_view rel) const { return count(medium_calls_, key(rel)); }
    // The file `rel` has its data in a read-only layer.
    void read_only_layer(std::string_view rel) { read_only_layers_.push_back(key(rel)); }
    void set_storage(std::string_view rel, os::FileStorage storage) { storage_[key(rel)] = storage; }
    // What the folder `rel` lets this user do to its names (everything unless set).
    void set_removal_rights(std::string_view rel, os::RemovalRights rights) { rights_[key(rel)] = std::move(rights); }

    int probes(std::string_view rel) const { return count(probe_calls_, key(rel)); }
    int listings(std::string_view rel) const { return count(list_calls_, key(rel)); }
    int total_probes() const { return total(probe_calls_); }
    int total_listings() const { return total(list_calls_); }
    int stored_name_calls() const { return stored_name_calls_; }

    // What openers_unseen answers (unset: nullopt, as where a lease can be had); every question is noted.
    std::function<std::optional<os::PathString>(const os::PathString&, const FileIdentity&)> unseen;
    std::vector<os::PathString> asked_unseen;
    std::optional<os::PathString> openers_unseen(const os::PathString& path, const FileIdentity& id) override {
        asked_unseen.push_back(path);
        return unseen ? unseen(path, id) : std::nullopt;
    }

    os::Result<os::PathString> current_dir() override {
        if (!cwd_) return denied_error();
        return *cwd_;
    }

    os::Result<os::PathString> canonical_folder(const os::PathString& path) override {
        // A bare drive names that drive's current folder; the fake has one, on its own drive.
        if (windows_paths() && path.size() == 2 && path[1] == ':' && cwd_ &&
            os::path_key(*cwd_).rfind(os::path_key(path), 0) == 0)
            return *cwd_;
        std::string k = unalias(os::path_key(path));
        // Follow the first link found along the path, once.
        for (std::size_t end = 0; end <= k.size(); ++end) {
            if (end < k.size() && k[end] != os::KEY_SEPARATOR) continue;
            auto it = redirects_.find(k.substr(0, end));
            if (it != redirects_.end()) {
                k = os::path_key(it->second) + k.substr(end);
                break;
            }
        }
        auto node = find(k);
        if (node == nodes_.end() || node->second.identity.kind == EntryKind::File) return not_found_error();
        // Where case is folded, realpath keeps the spelling it was given.
        if (node->first != k) return os::from_utf8(k);
        return node->second.path;
    }

    os::Result<os::PathString> final_path(const os::PathString& path) override {
        const std::string k = os::path_key(path);
        if (auto e = final_errors_.find(k); e != final_errors_.end()) return e->second;
        if (auto it = finals_.find(k); it != finals_.end()) return it->second;
        return path;
    }

    os::Result<FileIdentity> probe(const os::PathString& path) override {
        const std::string k = unalias(os::path_key(path));
        ++probe_calls_[k];
        if (auto e = probe_errors_.find(k); e != probe_errors_.end()) return e->second;
        auto node = find(k);
        if (node == nodes_.end()) return not_found_error();
        return node->second.identity;
    }

    os::Result<os::PathString> stored_name(const os::PathString& path) override {
        std::string given = os::path_key(path);
        ++stored_name_calls_;
        if (win32_lookups_) {
            const std::string name = os::to_utf8(os::final_name(path).value_or(os::PathString()));
            const bool verbatim = os::to_utf8(path).rfind("\\\\?\\", 0) == 0;
            if (!verbatim && is_device_name(name)) return os::from_utf8(folded(name.substr(0, name.find('.'))));
            while (!given.empty() && given.back() == '.') given.pop_back();
        }
        if (auto a = aliases_.find(given); a != aliases_.end() && !a->second.listed) return not_found_error();
        auto node = find(unalias(given));
        if (node == nodes_.end()) return not_found_error();
        return *os::final_name(node->second.path);
    }

    // Each name comes with what probe() gives for it, counted as a probe.
    std::optional<os::ListError> list_folder(const os::PathString& dir, const os::EntryCallback& on_entry) override {
        const std::string k = unalias(os::path_key(dir));
        ++list_calls_[k];
        auto e = list_errors_.find(k);
        if (e != list_errors_.end() && e->second.stage == os::ListError::Stage::Open) return e->second;
        auto node = find(k);
        if (node == nodes_.end() || node->second.identity.kind != EntryKind::Folder)
            return os::ListError{os::ListError::Stage::Open, not_found_error()};
        for (const os::PathString& name : node->second.names) {
            if (!on_entry(name, probe(os::join(dir, name)))) return std::nullopt;
        }
        if (e != list_errors_.end()) return e->second;
        return std::nullopt;
    }

    // Nothing is read ahead here; the hints are noted in order, as shown ("": none).
    void will_list(const std::optional<os::PathString>& dir) override {
        list_hints.push_back(dir ? os::to_utf8(*dir) : std::string());
    }
    std::vector<std::string> list_hints;

    os::Medium medium(const os::PathString& path) override {
        const std::string k = os::path_key(path);
        ++medium_calls_[k];
        auto it = media_.find(k);
        return it == media_.end() ? os::Medium{} : it->second;
    }

    bool in_read_only_layer(const os::PathString& path) override {
        return std::find(read_only_layers_.begin(), read_only_layers_.end(), os::path_key(path)) !=
               read_only_layers_.end();
    }

    // No fake file holds extended attributes.
    bool holds_attributes(const os::PathString&) override { return false; }

    os::FileStorage storage(const os::PathString& path) override {
        ++storage_calls;
        auto it = storage_.find(os::path_key(path));
        return it == storage_.end() ? os::FileStorage{} : it->second;
    }
    int storage_calls = 0;

    os::RemovalRights removal_rights(const os::PathString& folder) override {
        auto it = rights_.find(os::path_key(folder));
        return it == rights_.end() ? os::RemovalRights{} : it->second;
    }

private:
    struct Alias {
        std::string real;
        bool listed;
    };

    static std::string key(std::string_view rel) { return os::path_key(fake_path(rel)); }
    static bool is_device_name(const std::string& name) {
        const std::string base = folded(name.substr(0, name.find('.')));
        if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
        return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) && base[3] >= '1' &&
               base[3] <= '9';
    }
    static std::string folded(std::string k) {
        for (char& c : k) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return k;
    }

    // The key with every aliased leading part replaced by what it names.
    std::string unalias(std::string k) const {
        for (int rounds = 0; rounds < 16; ++rounds) {
            bool changed = false;
            for (std::size_t end = k.size() + 1; end-- > 0 && !changed;) {
                if (end < k.size() && k[end] != os::KEY_SEPARATOR) continue;
                auto it = aliases_.find(k.substr(0, end));
                if (it == aliases_.end()) continue;
                k = it->second.real + k.substr(end);
                changed = true;
            }
            if (!changed) break;
        }
        return k;
    }

    // The node at `k`; inside a case-folding folder, the one whose key differs only in case.
    std::map<std::string, Node>::iterator find(const std::string& k) {
        auto exact = nodes_.find(k);
        if (exact != nodes_.end()) return exact;
        for (const std::string& root : folded_roots_) {
            if (k.size() <= root.size() || k.compare(0, root.size(), root) != 0 || k[root.size()] != os::KEY_SEPARATOR)
                continue;
            for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
                if (folded(it->first) == folded(k)) return it;
            }
        }
        return nodes_.end();
    }
    static int count(const std::map<std::string, int>& calls, const std::string& k) {
        auto it = calls.find(k);
        return it == calls.end() ? 0 : it->second;
    }
    static int total(const std::map<std::string, int>& calls) {
        int sum = 0;
        for (const auto& [k, n] : calls) sum += n;
        return sum;
    }

    std::map<std::string, Node> nodes_;
    std::map<std::string, os::Medium> media_;
    std::map<std::string, int> medium_calls_;
    std::vector<std::string> read_only_layers_;
    std::map<std::string, os::FileStorage> storage_;
    std::map<std::string, os::RemovalRights> rights_;
    std::map<std::string, os::PathString> redirects_;
    std::map<std::string, Alias> aliases_;
    std::vector<std::string> folded_roots_;
    int stored_name_calls_ = 0;
    bool win32_lookups_ = false;
    std::map<std::string, os::PathString> finals_;
    std::map<std::string, os::OsError> final_errors_;
    std::map<std::string, os::OsError> probe_errors_;
    std::map<std::string, os::ListError> list_errors_;
    std::map<std::string, int> probe_calls_;
    std::map<std::string, int> list_calls_;
    std::optional<os::PathString> cwd_ = fake_path("");
    std::uint64_t next_index_ = 100;
};

// Paths of the entries, as UTF-8, for readable comparisons.
inline std::vector<std::string> entry_paths(const Plan& plan) {
    std::vector<std::string> out;
    for (const PlanEntry& e : plan.entries) out.push_back(os::to_utf8(e.path));
    return out;
}
inline std::vector<std::string> selected_paths(const Plan& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan.selected) out.push_back(os::to_utf8(p));
    return out;
}

// The text for the language the test process runs in.
inline std::string text(std::string_view en, std::string_view de) {
    return std::string(current_lang() == Lang::German ? de : en);
}

}  // namespace quelm::test
