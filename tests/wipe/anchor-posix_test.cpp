// The planned folder swapped for a link to outside data, or for another
// folder, between any two calls of a run: the run reaches only the confirmed
// items, and everything outside keeps its content, name and place.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "lang/lang.h"
#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Every call a run makes through the seam, numbered; before the chosen one
// the attacker acts.
class Interleaved final : public os::ForwardingOverwriteDisk, public os::ForwardingNameDisk {
public:
    os::Disk disk() { return {*this, *this}; }
    int calls = 0;
    int act_before = -1;
    std::function<void()> act;

    void tick() {
        if (calls++ == act_before && act) act();
    }
    template <class T>
    using Result = os::Result<T>;
    using Folder = os::Folder;

    Result<Folder> open_folder(const PathString& p) override { return tick(), real_.open_folder(p); }
    Result<FileIdentity> probe_at(const Folder& f, const PathString& n) override {
        return tick(), real_.probe_at(f, n);
    }
    Result<bool> holds_anything(const Folder& f, const PathString& n) override {
        return tick(), real_.holds_anything(f, n);
    }
    Result<os::FileHandle> open_exclusive(const Folder& f, const PathString& n) override {
        return tick(), real_.open_exclusive(f, n);
    }
    Result<os::OpenFileInfo> query(os::FileHandle h) override { return tick(), real_.query(h); }
    Result<std::size_t> write(os::FileHandle h, const void* d, std::size_t n) override {
        return tick(), real_.write(h, d, n);
    }
    Result<void> flush(os::FileHandle h) override { return tick(), real_.flush(h); }
    Result<void> truncate_to_zero(os::FileHandle h) override { return tick(), real_.truncate_to_zero(h); }
    Result<void> rename_no_replace(const Folder& f, const PathString& a, const PathString& b,
                                   const FileIdentity& e) override {
        return tick(), real_.rename_no_replace(f, a, b, e);
    }
    Result<void> remove_folder(const Folder& f, const PathString& n, const FileIdentity& e) override {
        return tick(), real_.remove_folder(f, n, e);
    }
    Result<void> remove_name(const Folder& f, const PathString& n, const FileIdentity& e) override {
        return tick(), real_.remove_name(f, n, e);
    }

private:
    os::FileSystem& real_ = os::real_fs();
};

// What a folder holds: name → content ("<dir>" for a folder, "-> target" for a link).
std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(top);
        if (it->is_symlink())
            out[rel.string()] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel.string()] = "<dir>";
        else
            out[rel.string()] = test::read_file(it->path());
    }
    return out;
}

enum class Swap { LinkToOutside, OtherFolder };

// t/d holds the planned items; "outside" and "other" hold items of the same
// names that the run must never reach.
struct Scene {
    test::TempDir dir;
    fs::path planned = dir / "t" / "d";
    fs::path moved = dir / "t" / "d-moved";
    fs::path outside = dir / "outside";
    fs::path other = dir / "other";
    std::map<std::string, std::string> outside_before, other_before;

    Scene() {
        for (const fs::path& top : {planned, outside, other}) {
            fs::create_directories(top / "s");
            test::write_file(top / "f", "content of " + top.filename().string() + " f");
        }
        fs::create_symlink("f", planned / "l");
        test::write_file(outside / "l", "outside l");
        fs::create_symlink("f", other / "l");
        test::write_file(outside / "s" / "keep", "outside keep");
        test::write_file(other / "s" / "keep", "other keep");
        outside_before = snapshot(outside);
        other_before = snapshot(other);
    }
    void swap(Swap how) const {
        fs::rename(planned, moved);
        if (how == Swap::LinkToOutside)
            fs::create_directory_symlink(outside, planned);
        else
            fs::rename(other, planned);
    }
    // Where the "other" folder's items are after the swap.
    fs::path other_now(bool swapped, Swap how) const { return swapped && how == Swap::OtherFolder ? planned : other; }
};

struct Kind {
    const char* name;
    const char* item;
    EntryKind kind;
};
const Kind KINDS[] = {
    {"file", "f", EntryKind::File}, {"link", "l", EntryKind::Link}, {"folder", "s", EntryKind::Folder}};

// Destroys the entry as a run would, on the interleaved disk with the test key.
EntryResult destroy(Interleaved& seam, const PlanEntry& entry) {
    RandomSource source = RandomSource::with_key(test::TEST_KEY);
    RunObserver quiet;
    const WipeContext context{seam.disk(), source, quiet};
    if (entry.identity.kind == EntryKind::File) return wipe_file(context, entry);
    Step removed = remove_entry(context, entry, /*as_folder=*/entry.identity.kind == EntryKind::Folder);
    if (!removed) return std::move(removed).error();
    return Removed{Removal::Removed};
}

// The item was found changed, or gone from where the step looked for it.
bool changed_or_missing(const Reason& reason) {
    if (reason.kind == ReasonKind::Changed) return true;
    return reason.kind == ReasonKind::IoError && reason.error && reason.error->code == ENOENT;
}

TEST(AnchoredSteps, SwappingThePlannedFolderBeforeAnyCallReachesNothingOutside) {
    for (const Kind& kind : KINDS) {
        // How many calls destroying the item makes when nobody interferes.
        int total = 0;
        {
            Scene scene;
            Interleaved seam;
            const PlanEntry entry = test::entry_for(scene.planned / kind.item);
            ASSERT_EQ(entry.identity.kind, kind.kind);
            ASSERT_EQ(test::removal_of(destroy(seam, entry)), Removal::Removed);
            total = seam.calls;
        }
        ASSERT_GT(total, 3) << kind.name;

        for (Swap how : {Swap::LinkToOutside, Swap::OtherFolder}) {
            for (int at = 0; at <= total; ++at) {
                SCOPED_TRACE(std::string(kind.name) + (how == Swap::LinkToOutside ? ", link" : ", other folder") +
                             ", before call " + std::to_string(at));
                Scene scene;
                const PlanEntry entry = test::entry_for(scene.planned / kind.item);
                Interleaved seam;
                bool swapped = false;
                seam.act_before = at;
                seam.act = [&] {
                    scene.swap(how);
                    swapped = true;
                };
                const EntryResult result = destroy(seam, entry);

                EXPECT_EQ(snapshot(scene.outside), scene.outside_before);
                EXPECT_EQ(snapshot(scene.other_now(swapped, how)), scene.other_before);
                // The confirmed item is where the planned folder went.
                const fs::path home = swapped ? scene.moved : scene.planned;
                const auto left = snapshot(home);
                if (test::removal_of(result) == Removal::Removed) {
                    EXPECT_EQ(left.size(), 2u) << "the item is still there: " << ::testing::PrintToString(left);
                } else {
                    ASSERT_FALSE(result.ok()) << "ended as removal " << int(result->how);
                    EXPECT_TRUE(changed_or_missing(result.error())) << test::failure_text(result);
                    EXPECT_EQ(left.size(), 3u) << "the item is gone although its entry failed";
                }
                if (!swapped) {
                    EXPECT_EQ(test::removal_of(result), Removal::Removed) << test::failure_text(result);
                } else if (at == 0) {
                    EXPECT_FALSE(result.ok());
                }
            }
        }
    }
}

}  // namespace
}  // namespace quelm
