// The Recycle Bin and the Trash read from real folders laid out as each
// system lays them out, and planned as the console plans them.
#include "plan/trash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/utf8.h"
#include "plan/on_disk.h"
#include "plan/plan.h"
#include "support/recycle_bin.h"
#include "support/temp_dir.h"
#include "wipe/run.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// The real reads over folders the test names.
class FolderTrash final : public os::TrashFs {
public:
    explicit FolderTrash(std::vector<os::TrashFolder> folders) : folders_(std::move(folders)) {}
    std::vector<os::TrashFolder> trash_folders() override { return folders_; }
    std::optional<os::ListError> list_names(const PathString& dir, const os::ListCallback& on_name) override {
        return real().list_names(dir, on_name);
    }
    os::Result<std::string> read_record(const PathString& path) override { return real().read_record(path); }
    os::Result<void> create_file(const PathString& path, std::string_view bytes) override {
        return real().create_file(path, bytes);
    }
    bool exists(const PathString& path) override { return real().exists(path); }
    std::int64_t utc_offset(std::int64_t) override { return 0; }

private:
    static os::TrashFs& real() { return os::real_trash_fs(); }
    std::vector<os::TrashFolder> folders_;
};

const TrashItem* find_stored(const TrashContents& contents, std::string_view stored) {
    for (const TrashItem& item : contents.items)
        if (test::utf8(fs::path(item.stored)) == stored) return &item;
    return nullptr;
}

bool planned(const Plan& plan, const fs::path& path) {
    const std::string key = path_key(test::path_string(path));
    return std::any_of(plan.entries.begin(), plan.entries.end(),
                       [&](const PlanEntry& e) { return path_key(e.path) == key; });
}

TEST(RecycleBin, EachItemWithItsRecordOfEitherVersionAndTheClaimOnlyShown) {
    test::TempDir dir;
    const fs::path bin = dir / "S-1-5-21-1-2-3-1001";
    test::lay_out_recycle_bin(bin);
    fs::create_directories(bin / "$RDIR001" / "inner");
    test::write_file(bin / "$RDIR001" / "inner" / "f.txt", "IN");
    const auto record = [&](const char* name, std::u16string original) {
        test::write_recycle_record_file(bin, name, 2, std::move(original));
    };
    test::write_file(bin / "$RSURR.txt", "S");
    record("$ISURR.txt", std::u16string(u"C:\\s\\a") + char16_t(0xD800) + u".txt");
    test::write_file(bin / "$RNOREC.txt", "N");
    record("$IGONE.txt", u"C:\\Users\\me\\gone.txt");

    FolderTrash trash({{os::TrashFolder::Layout::RecycleBin, test::path_string(bin), {}}});
    const TrashContents contents = read_trash(trash, trash.trash_folders());
    EXPECT_TRUE(contents.unreadable.empty());
    EXPECT_TRUE(contents.caches.empty());
    ASSERT_EQ(contents.items.size(), 7u);

    struct Row {
        const char* stored;
        const char* record;  // "" for none
        std::optional<std::string> name, folder;
        bool has_item = true;
        bool unreadable = false;
    };
    const Row rows[] = {
        {"$RAB12CD.docx", "$IAB12CD.docx", "report.docx", "C:\\Users\\me\\Documents"},
        {"$ROLD001.txt", "$IOLD001.txt", "notes.txt", "D:\\old"},
        {"$RDIR001", "$IDIR001", "Windows", "C:\\"},
        {"$RBADLEN.txt", "$IBADLEN.txt", std::nullopt, std::nullopt, true, true},
        {"$RNOREC.txt", "", std::nullopt, std::nullopt},
        {"$IGONE.txt", "$IGONE.txt", "gone.txt", "C:\\Users\\me", false},
    };
    for (const Row& row : rows) {
        const TrashItem* item = find_stored(contents, row.stored);
        ASSERT_NE(item, nullptr) << row.stored;
        EXPECT_EQ(item->item.empty(), !row.has_item) << row.stored;
        if (row.has_item) { EXPECT_EQ(fs::path(item->item), bin / row.stored) << row.stored; }
        EXPECT_EQ(item->record.empty(), std::string(row.record).empty()) << row.stored;
        if (row.record[0]) { EXPECT_EQ(fs::path(item->record), bin / row.record) << row.stored; }
        EXPECT_EQ(item->original_name, row.name) << row.stored;
        EXPECT_EQ(item->original_folder, row.folder) << row.stored;
        EXPECT_EQ(item->record_unreadable, row.unreadable) << row.stored;
        if (row.name) { EXPECT_EQ(item->deleted, (CivilDate{2026, 12, 1})) << row.stored; }
    }
    // A path that is no valid UTF-16 is shown, in text that is valid and tells it apart.
    const TrashItem* surrogate = find_stored(contents, "$RSURR.txt");
    ASSERT_NE(surrogate, nullptr);
    ASSERT_TRUE(surrogate->original_name.has_value());
    EXPECT_TRUE(os::utf8::is_valid(*surrogate->original_name));
    EXPECT_NE(*surrogate->original_name, "a.txt");
    EXPECT_EQ(surrogate->original_folder, "C:\\s");

    // Planned as stored: every item, every record, nothing of what the records claim.
    const Plan plan = test::plan_on_disk(trash_paths(contents));
    EXPECT_TRUE(plan.skipped.empty()) << test::utf8(fs::path(plan.skipped.front().path));
    for (const char* name : {"$RAB12CD.docx", "$IAB12CD.docx", "$ROLD001.txt", "$IOLD001.txt", "$RDIR001",
                             "$IDIR001", "$RBADLEN.txt", "$IBADLEN.txt", "$RSURR.txt", "$ISURR.txt", "$RNOREC.txt",
                             "$IGONE.txt"})
        EXPECT_TRUE(planned(plan, bin / name)) << name;
    EXPECT_TRUE(planned(plan, bin / "$RDIR001" / "inner" / "f.txt"));
    EXPECT_FALSE(planned(plan, bin / "desktop.ini"));
    EXPECT_FALSE(planned(plan, bin));
    EXPECT_EQ(plan.entries.size(), 14u);

    // The run takes every item and record; the SID folder and its desktop.ini stay.
    class Quiet : public RunObserver {} quiet;
    const Outcome outcome = run_plan(plan.entries, plan.bytes, os::real_disk(), os::real_fs(), quiet);
    EXPECT_TRUE(outcome.failures.empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(bin)) left.push_back(test::utf8(entry.path().filename()));
    EXPECT_EQ(left, std::vector<std::string>{"desktop.ini"});
}

TEST(XdgTrash, ItemsRecordsAndTheCache) {
    // Its records hold POSIX paths; Windows has only the Recycle Bin.
    if (os::IS_WINDOWS) GTEST_SKIP() << "the XDG trash is Linux's";
    test::TempDir dir;
    const fs::path trash = dir / "Trash", files = trash / "files", info = trash / "info";
    fs::create_directories(files / "photos" / "sub");
    fs::create_directories(info);
    test::write_file(files / "report.pdf", "REPORT");
    test::write_file(info / "report.pdf.trashinfo", write_trashinfo("/home/me/Documents/report.pdf", {2026, 12, 1}));
    test::write_file(files / "photos" / "sub" / "a.jpg", "JPG");
    test::write_file(info / "photos.trashinfo", write_trashinfo("/home/me/My Photos", {2026, 11, 2}));
    test::write_file(files / "orphan.txt", "O");
    test::write_file(info / "gone.trashinfo", write_trashinfo("/home/me/gone.txt", {2026, 10, 3}));
    test::write_file(info / "broken.txt.trashinfo", "[Trash Info]\nPath=/a%zz\n");
    test::write_file(files / "broken.txt", "B");
    test::write_file(info / "not-a-record", "x");
    test::write_file(files / "rel.txt", "R");
    test::write_file(info / "rel.txt.trashinfo", write_trashinfo("docs/rel.txt", {2026, 9, 4}));
    test::write_file(trash / "directorysizes", "4096 1700000000 photos\n");

    const os::PathString top = test::path_string(dir / "volume");
    FolderTrash fs_({{os::TrashFolder::Layout::Xdg, test::path_string(trash), top}});
    const TrashContents contents = read_trash(fs_, fs_.trash_folders());
    EXPECT_TRUE(contents.unreadable.empty());
    ASSERT_EQ(contents.caches.size(), 1u);
    EXPECT_EQ(fs::path(contents.caches[0].path), trash / "directorysizes");
    ASSERT_EQ(contents.items.size(), 6u);

    struct Row {
        const char* stored;
        std::optional<std::string> name, folder;
        bool has_item = true, has_record = true, unreadable = false;
    };
    const std::string volume = test::utf8(dir / "volume");
    const Row rows[] = {
        {"report.pdf", "report.pdf", "/home/me/Documents"},
        {"photos", "My Photos", "/home/me"},
        {"orphan.txt", std::nullopt, std::nullopt, true, false},
        {"gone.trashinfo", "gone.txt", "/home/me", false, true},
        {"broken.txt", std::nullopt, std::nullopt, true, true, true},
        {"rel.txt", "rel.txt", volume + "/docs"},  // relative to the volume's top folder
    };
    for (const Row& row : rows) {
        const TrashItem* item = find_stored(contents, row.stored);
        ASSERT_NE(item, nullptr) << row.stored;
        EXPECT_EQ(item->item.empty(), !row.has_item) << row.stored;
        EXPECT_EQ(item->record.empty(), !row.has_record) << row.stored;
        EXPECT_EQ(item->original_name, row.name) << row.stored;
        EXPECT_EQ(item->original_folder, row.folder) << row.stored;
        EXPECT_EQ(item->record_unreadable, row.unreadable) << row.stored;
    }

    const Plan plan = test::plan_on_disk(trash_paths(contents));
    EXPECT_TRUE(plan.skipped.empty());
    for (const fs::path& p : {files / "report.pdf", info / "report.pdf.trashinfo", files / "photos",
                              files / "photos" / "sub" / "a.jpg", info / "gone.trashinfo", trash / "directorysizes"})
        EXPECT_TRUE(planned(plan, p)) << p;
    for (const fs::path& p : {trash, files, info, info / "not-a-record"}) EXPECT_FALSE(planned(plan, p)) << p;
}

TEST(XdgTrash, CacheWrittenAnewWithTheLinesOfWhatIsLeft) {
    struct Row {
        const char* name;
        std::vector<const char*> left;  // items still in files/ after the run
        bool old_file_left;
        std::optional<std::string> cache;  // after: nullopt for none
    };
    const std::string before = "10 1 kept\n20 2 gone\n30 3 never%20there\n";
    const Row rows[] = {
        {"all gone", {}, false, std::nullopt},
        {"one failed", {"kept"}, false, "10 1 kept\n"},
        {"the old cache could not be destroyed", {}, true, before},
    };
    for (const Row& row : rows) {
        test::TempDir dir;
        const fs::path trash = dir / "Trash";
        fs::create_directories(trash / "files");
        for (const char* name : row.left) test::write_file(trash / "files" / name, "x");
        if (row.old_file_left) test::write_file(trash / "directorysizes", before);
        TrashContents contents;
        contents.caches.push_back(
            {test::path_string(trash / "directorysizes"), test::path_string(trash / "files"), before});
        FolderTrash fs_({});
        EXPECT_TRUE(rewrite_caches(fs_, contents).empty()) << row.name;
        EXPECT_EQ(fs::exists(trash / "directorysizes"), row.cache.has_value()) << row.name;
        if (row.cache) { EXPECT_EQ(test::read_file(trash / "directorysizes"), *row.cache) << row.name; }
    }
}

TEST(Trash, ARecordThatIsNoSmallPlainFileIsNotRead) {
    test::TempDir dir;
    const fs::path trash = dir / "Trash";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info" / "folder.trashinfo");
    test::write_file(trash / "files" / "folder", "F");
    test::write_file(trash / "files" / "big", "G");
    test::write_file(trash / "info" / "big.trashinfo",
                     write_trashinfo("/home/me/big", {2026, 1, 1}) + std::string(os::RECORD_LIMIT, '#'));
    FolderTrash fs_({{os::TrashFolder::Layout::Xdg, test::path_string(trash), {}}});
    const TrashContents contents = read_trash(fs_, fs_.trash_folders());
    for (const char* name : {"folder", "big"}) {
        const TrashItem* item = find_stored(contents, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->record_unreadable) << name;
        EXPECT_FALSE(item->original_name.has_value()) << name;
    }
}

}  // namespace
}  // namespace quelm
