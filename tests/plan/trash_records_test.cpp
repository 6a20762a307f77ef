#include "plan/trash_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelm {
namespace {

std::string le(std::uint64_t v, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < width; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

std::string units(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) out += le(u, 2);
    return out;
}

// 2026-12-01 12:00 UTC as a FILETIME.
constexpr std::int64_t DEC_1_2026_NOON = (std::int64_t(1796126400) + 11644473600) * 10'000'000;

TEST(RecycleRecord, ReadsBothVersionsAndRefusesWhatIsNoRecord) {
    const std::string head = le(1234, 8) + le(std::uint64_t(DEC_1_2026_NOON), 8);
    const std::u16string path = u"C:\\Users\\me\\Documents\\report.docx";
    std::string v1 = le(1, 8) + head + units(path);
    v1.resize(24 + 520, '\0');
    std::string v1_no_nul = le(1, 8) + head;
    while (v1_no_nul.size() < 24 + 520) v1_no_nul += units(u"a");
    const std::string v2 = le(2, 8) + head + le(path.size() + 1, 4) + units(path) + le(0, 2);
    const std::u16string lone = u"C:\\a\xD800z";  // an unpaired surrogate is stored, not judged
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<std::u16string> original;
        std::uint32_t version = 0;
    };
    const Row rows[] = {
        {"version 1", v1, path, 1},
        {"version 2", v2, path, 2},
        {"version 2, unpaired surrogate", le(2, 8) + head + le(lone.size() + 1, 4) + units(lone) + le(0, 2), lone, 2},
        {"version 1, garbage after the NUL", [&] { std::string b = v1; b[24 + 2 * path.size() + 4] = 'x'; return b; }(),
         path, 1},
        {"empty", "", std::nullopt},
        {"header only", le(2, 8) + head, std::nullopt},
        {"version 3", le(3, 8) + head + le(path.size() + 1, 4) + units(path) + le(0, 2), std::nullopt},
        {"version 1 one byte short", v1.substr(0, v1.size() - 1), std::nullopt},
        {"version 1 one byte long", v1 + "x", std::nullopt},
        {"version 1 without NUL", v1_no_nul, std::nullopt},
        {"version 2 count too long", le(2, 8) + head + le(path.size() + 2, 4) + units(path) + le(0, 2), std::nullopt},
        {"version 2 count too short", le(2, 8) + head + le(path.size(), 4) + units(path) + le(0, 2), std::nullopt},
        {"version 2 count huge", le(2, 8) + head + le(0xFFFFFFFF, 4) + units(path) + le(0, 2), std::nullopt},
        {"version 2 no NUL", le(2, 8) + head + le(path.size(), 4) + units(path), std::nullopt},
        {"version 2 NUL early", le(2, 8) + head + le(3, 4) + units(u"a") + le(0, 2) + units(u"b"), std::nullopt},
        {"version 2 empty path", le(2, 8) + head + le(1, 4) + le(0, 2), std::nullopt},
        {"version 2 odd byte", le(2, 8) + head + le(path.size() + 1, 4) + units(path) + le(0, 2) + "x", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto record = parse_recycle_record(row.bytes);
        ASSERT_EQ(record.has_value(), row.original.has_value()) << row.name;
        if (!record) continue;
        EXPECT_EQ(record->original, *row.original) << row.name;
        EXPECT_EQ(record->version, row.version) << row.name;
        EXPECT_EQ(record->size, 1234u) << row.name;
        EXPECT_EQ(record->deleted, DEC_1_2026_NOON) << row.name;
        EXPECT_EQ(parse_recycle_record(write_recycle_record(*record)), record) << row.name;
    }
}

TEST(RecycleRecord, WritesTheLayoutWindowsReads) {
    const RecycleRecord v2{2, 7, 99, u"D:\\x"};
    EXPECT_EQ(write_recycle_record(v2), le(2, 8) + le(7, 8) + le(99, 8) + le(5, 4) + units(u"D:\\x") + le(0, 2));
    const RecycleRecord v1{1, 7, 99, u"D:\\x"};
    const std::string bytes = write_recycle_record(v1);
    ASSERT_EQ(bytes.size(), 544u);
    EXPECT_EQ(bytes.substr(0, 24 + 10), le(1, 8) + le(7, 8) + le(99, 8) + units(u"D:\\x") + le(0, 2));
}

TEST(RecycleRecord, DateOfFiletime) {
    struct Row {
        std::int64_t filetime;
        std::int64_t offset;
        std::optional<CivilDate> date;
    };
    const Row rows[] = {
        {DEC_1_2026_NOON, 0, CivilDate{2026, 12, 1}},
        {DEC_1_2026_NOON, 13 * 3600, CivilDate{2026, 12, 2}},  // east of UTC: already the next day
        {DEC_1_2026_NOON, -13 * 3600, CivilDate{2026, 11, 30}},
        {0, 0, CivilDate{1601, 1, 1}},
        {0, -1, std::nullopt},
        {-1, 0, std::nullopt},
        {116444736000000000, 0, CivilDate{1970, 1, 1}},
        {(std::int64_t(951782400) + 11644473600) * 10'000'000, 0, CivilDate{2000, 2, 29}},
        {INT64_MAX, 0, std::nullopt},  // year 30828
    };
    for (const Row& row : rows) EXPECT_EQ(date_of_filetime(row.filetime, row.offset), row.date) << row.filetime;
}

TEST(TrashInfo, ReadsPathAndDate) {
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<std::string> path;
        std::optional<CivilDate> date;
    };
    const Row rows[] = {
        {"plain", "[Trash Info]\nPath=/home/me/report.pdf\nDeletionDate=2026-12-01T10:11:12\n", "/home/me/report.pdf",
         CivilDate{2026, 12, 1}},
        {"encoded", "[Trash Info]\nPath=/home/me/a%20b%25%0A%C3%A4\nDeletionDate=2026-12-01T10:11:12\n",
         "/home/me/a b%\n\xC3\xA4", CivilDate{2026, 12, 1}},
        {"invalid UTF-8 stays bytes", "[Trash Info]\nPath=/x/%FF\n", "/x/\xFF", std::nullopt},
        {"relative to the volume", "[Trash Info]\nPath=docs/a\nDeletionDate=2026-12-01T10:11:12\n", "docs/a",
         CivilDate{2026, 12, 1}},
        {"CRLF and blanks", "[Trash Info]\r\nPath = /a\r\nDeletionDate = 2026-02-28T00:00:00\r\n", "/a",
         CivilDate{2026, 2, 28}},
        {"comment and other group", "# x\n[Other]\nPath=/wrong\n[Trash Info]\nPath=/right\n", "/right", std::nullopt},
        {"first Path counts", "[Trash Info]\nPath=/first\nPath=/second\n", "/first", std::nullopt},
        {"bad date", "[Trash Info]\nPath=/a\nDeletionDate=2026-02-30T00:00:00\n", "/a", std::nullopt},
        {"date with zone", "[Trash Info]\nPath=/a\nDeletionDate=2026-02-01T00:00:00Z\n", "/a", std::nullopt},
        {"hour 24", "[Trash Info]\nPath=/a\nDeletionDate=2026-02-01T24:00:00\n", "/a", std::nullopt},
        {"leap day", "[Trash Info]\nPath=/a\nDeletionDate=2024-02-29T00:00:00\n", "/a", CivilDate{2024, 2, 29}},
        {"no leap day in 2100", "[Trash Info]\nPath=/a\nDeletionDate=2100-02-29T00:00:00\n", "/a", std::nullopt},
        {"no group", "Path=/a\n", std::nullopt, std::nullopt},
        {"no path", "[Trash Info]\nDeletionDate=2026-12-01T10:11:12\n", std::nullopt, std::nullopt},
        {"empty path", "[Trash Info]\nPath=\n", std::nullopt, std::nullopt},
        {"bad escape", "[Trash Info]\nPath=/a%2\n", std::nullopt, std::nullopt},
        {"bad hex", "[Trash Info]\nPath=/a%zz\n", std::nullopt, std::nullopt},
        {"NUL byte", "[Trash Info]\nPath=/a%00b\n", std::nullopt, std::nullopt},
        {"group name with blank after", "[Trash Info] \nPath=/a\n", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto info = parse_trashinfo(row.bytes);
        ASSERT_EQ(info.has_value(), row.path.has_value()) << row.name;
        if (!info) continue;
        EXPECT_EQ(info->path, *row.path) << row.name;
        EXPECT_EQ(info->deleted, row.date) << row.name;
    }
}

TEST(TrashInfo, WrittenRecordsReadBack) {
    for (const std::string path : {"/a b/c", "/\xFF\n%", "rel/x", "/\xC3\xA4#?&="}) {
        const std::string bytes = write_trashinfo(path, CivilDate{2026, 1, 2});
        EXPECT_EQ(bytes.find_first_of(" \n", bytes.find("Path=")), bytes.find('\n', bytes.find("Path="))) << path;
        EXPECT_EQ(parse_trashinfo(bytes), (TrashInfo{path, CivilDate{2026, 1, 2}})) << path;
    }
}

TEST(DirectorySizes, ReadsTheLinesThatCanBeRead) {
    const std::string bytes =
        "4096 1700000000 photos\n"
        "12 1700000001 a%20b\n"
        "bad line\n"
        "1x 2 name\n"
        "1 2 \n"
        "1 2 %2Fetc\n"   // no plain name
        "1 2 ..\n"
        "1 2 a%zz\n"
        "5 6 last";
    EXPECT_EQ(parse_directorysizes(bytes),
              (std::vector<DirectorySize>{{4096, 1700000000, "photos"}, {12, 1700000001, "a b"}, {5, 6, "last"}}));
}

TEST(DirectorySizes, RewrittenWithoutTheGoneNames) {
    const std::string bytes =
        "4096 1700000000 photos\n"
        "bad line\n"
        "12 1700000001 a%20b\r\n"
        "7 8 keep\n"
        "5 6 last";
    struct Row {
        std::vector<std::string> gone;
        std::string left;
    };
    const Row rows[] = {
        {{}, bytes},
        {{"photos"}, "bad line\n12 1700000001 a%20b\r\n7 8 keep\n5 6 last"},
        {{"a b"}, "4096 1700000000 photos\nbad line\n7 8 keep\n5 6 last"},
        {{"a%20b"}, bytes},  // names are compared decoded
        {{"last", "photos"}, "bad line\n12 1700000001 a%20b\r\n7 8 keep\n"},
        {{"photos", "a b", "keep", "last"}, "bad line\n"},
        {{"bad line"}, bytes},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const auto& g : row.gone) name += "[" + g + "]";
        EXPECT_EQ(directorysizes_without(bytes, row.gone), row.left) << name;
    }
}

}  // namespace
}  // namespace quelm
