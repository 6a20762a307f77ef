#pragma once
// A folder laid out as Windows lays out a user's Recycle Bin (the SID folder).
#include <filesystem>
#include <string>

#include "plan/trash_records.h"
#include "support/temp_dir.h"

namespace quelm::test {

// 2026-12-01 12:00 UTC as a FILETIME.
inline constexpr std::int64_t DEC_1_2026_NOON = (std::int64_t(1796126400) + 11644473600) * 10'000'000;

// A $I record of `version` at bin/name claiming `original`, deleted DEC_1_2026_NOON.
inline void write_recycle_record_file(const std::filesystem::path& bin, const char* name, std::uint32_t version,
                                      std::u16string original) {
    write_file(bin / name, write_recycle_record({version, 6, DEC_1_2026_NOON, std::move(original)}));
}

// desktop.ini; a file with a version-2 record, a file with a version-1
// record, a folder whose record claims C:\Windows, and a file whose record
// has a bad length.
inline void lay_out_recycle_bin(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    write_file(bin / "desktop.ini", "[.ShellClassInfo]\n");
    write_file(bin / "$RAB12CD.docx", "REPORT");
    write_recycle_record_file(bin, "$IAB12CD.docx", 2, u"C:\\Users\\me\\Documents\\report.docx");
    write_file(bin / "$ROLD001.txt", "OLD");
    write_recycle_record_file(bin, "$IOLD001.txt", 1, u"D:\\old\\notes.txt");
    std::filesystem::create_directories(bin / "$RDIR001");
    write_recycle_record_file(bin, "$IDIR001", 2, u"C:\\Windows");
    write_file(bin / "$RBADLEN.txt", "B");
    write_file(bin / "$IBADLEN.txt", write_recycle_record({2, 1, DEC_1_2026_NOON, u"C:\\x\\bad.txt"}) + "zz");
}

}  // namespace quelm::test
