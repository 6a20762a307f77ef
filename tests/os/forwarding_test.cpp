// The forwarding bases that fakes derive from: every call reaches the inner
// object with its arguments, and its answer comes back unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "os/fs.h"

namespace quelm::os {
namespace {

// Answers every planning read with a mark of its own and notes what was asked.
class MarkingPlanningFs final : public PlanningFs {
public:
    // One entry per call, such as probe(p). The test empties the list before each row and compares
    // it whole, so a call that is dropped, doubled or given another path shows up.
    std::vector<std::string> calls;

    // There is no path to note, so an empty one stands in and the entry reads current_dir().
    Result<PathString> current_dir() override { return answer("current_dir", {}, "cwd"); }
    Result<PathString> canonical_folder(const PathString& p) override {
        return answer("canonical_folder", p, "canonical");
    }
    Result<PathString> final_path(const PathString& p) override { return answer("final_path", p, "final"); }
    Result<FileIdentity> probe(const PathString& p) override {
        note("probe", p);
        // The index 77 differs from the listed child's 78, so an answer taken from the wrong call
        // cannot pass.
        return FileIdentity{.kind = EntryKind::Link, .file_index = 77};
    }
    std::optional<ListError> list_folder(const PathString& d, const EntryCallback& on_entry) override {
        // One call tests both ways back: the child goes out through the callback, whose answer is
        // ignored, and then an error is returned.
        note("list_folder", d);
        (void)on_entry(from_utf8("child"), FileIdentity{.file_index = 78});
        return ListError{ListError::Stage::Next, OsError{9, ErrorKind::Other, "listed"}};
    }
    // A call without a folder is noted as will_list(-), which keeps it apart from a call that
    // names one.
    void will_list(const std::optional<PathString>& d) override { note("will_list", d.value_or(from_utf8("-"))); }
    Result<PathString> stored_name(const PathString& p) override { return answer("stored_name", p, "stored"); }
    Medium medium(const PathString& p) override {
        note("medium", p);
        return Medium{MediumKind::CopyOnWrite, "btrfs", from_utf8("/vol")};
    }
    bool in_read_only_layer(const PathString& p) override {
        note("in_read_only_layer", p);
        return true;
    }
    bool holds_attributes(const PathString& p) override {
        note("holds_attributes", p);
        return true;
    }
    FileStorage storage(const PathString& p) override {
        note("storage", p);
        return FileStorage{.compressed = true};
    }
    RemovalRights removal_rights(const PathString& p) override {
        note("removal_rights", p);
        RemovalRights rights;
        rights.locked = true;
        return rights;
    }
    // The identity is left out of the note, so only the path argument is checked for this call.
    std::optional<PathString> openers_unseen(const PathString& p, const FileIdentity&) override {
        note("openers_unseen", p);
        return from_utf8("/unseen");
    }

private:
    void note(const char* call, const PathString& arg) {
        calls.push_back(std::string(call) + "(" + to_utf8(arg) + ")");
    }
    // Notes the call first, then hands back the fixed mark as a path; the overrides turn it into a
    // successful Result.
    PathString answer(const char* call, const PathString& arg, const char* mark) {
        note(call, arg);
        return from_utf8(mark);
    }
};

TEST(ForwardingPlanningFs, EveryReadReachesTheInnerFileSystemAndComesBack) {
    MarkingPlanningFs inner;
    ForwardingPlanningFs forwarding(inner);
    // Calls go through the base type, so virtual dispatch has to find an override in the forwarder
    // for each of them.
    PlanningFs& fs = forwarding;
    const PathString path = from_utf8("p");

    struct Row {
        const char* call;
        // Runs only when the loop calls it, after the list was cleared; building the table makes
        // no calls.
        std::function<std::string()> answer;  // what the forwarder hands back, as text
        std::string expected;
    };
    const Row rows[] = {
        {"current_dir()", [&] { return to_utf8(*fs.current_dir()); }, "cwd"},
        {"canonical_folder(p)", [&] { return to_utf8(*fs.canonical_folder(path)); }, "canonical"},
        {"final_path(p)", [&] { return to_utf8(*fs.final_path(path)); }, "final"},
        {"probe(p)", [&] { return std::to_string(fs.probe(path)->file_index); }, "77"},
        {"list_folder(p)",
         [&] {
             std::string seen;
             // The name, the index and the error text join to child:78:listed, so losing the
             // callback or the returned error changes the result.
             const auto failed = fs.list_folder(path, [&](const PathString& name, Result<FileIdentity> id) {
                 seen = to_utf8(name) + ":" + std::to_string(id->file_index);
                 return true;
             });
             return seen + (failed ? ":" + failed->error.message : "");
         },
         "child:78:listed"},
        {"will_list(p)",
         [&] {
             // This call returns nothing, so the text is only a filler; the proof is the noted
             // call.
             fs.will_list(path);
             return std::string("hinted");
         },
         "hinted"},
        {"will_list(-)",
         [&] {
             fs.will_list(std::nullopt);
             return std::string("hinted");
         },
         "hinted"},
        {"stored_name(p)", [&] { return to_utf8(*fs.stored_name(path)); }, "stored"},
        {"medium(p)", [&] { return fs.medium(path).file_system; }, "btrfs"},
        {"in_read_only_layer(p)", [&] { return std::string(fs.in_read_only_layer(path) ? "yes" : "no"); }, "yes"},
        {"holds_attributes(p)", [&] { return std::string(fs.holds_attributes(path) ? "yes" : "no"); }, "yes"},
        {"storage(p)", [&] { return std::string(fs.storage(path).compressed ? "compressed" : "plain"); },
         "compressed"},
        {"openers_unseen(p)", [&] { return to_utf8(fs.openers_unseen(path, FileIdentity{}).value_or(PathString())); },
         "/unseen"},
        {"removal_rights(p)", [&] { return std::string(fs.removal_rights(path).locked ? "locked" : "open"); }, "locked"},
    };
    for (const Row& row : rows) {
        inner.calls.clear();
        // The answer has to be fetched before the list is compared, since fetching it is what
        // makes the call. A failing row does not stop the later ones.
        EXPECT_EQ(row.answer(), row.expected) << row.call;
        // The expected list has exactly one entry, so a second forward fails as surely as none.
        EXPECT_EQ(inner.calls, std::vector<std::string>{row.call}) << "not forwarded once";
    }
}

}  // namespace
}  // namespace quelm::os
