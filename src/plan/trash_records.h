#pragma once
// The records the Recycle Bin and the Trash keep of what was deleted and
// where it came from: Windows' $I files, the XDG .trashinfo files and the
// Trash's directorysizes cache. Every byte comes from disk and is untrusted:
// each reader takes any input and either gives what it holds or nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// A calendar day.
struct CivilDate {
    int year = 0;
    unsigned month = 0;  // 1..12
    unsigned day = 0;    // 1..31
    auto operator<=>(const CivilDate&) const = default;
};

// --- Windows: $I… beside each $R… item ---

// What a $I record says about its $R item.
struct RecycleRecord {
    std::uint32_t version = 2;  // 1: Vista to 8.1, a fixed path field; 2: Windows 10 on, a counted path
    std::uint64_t size = 0;     // the item's size when it was deleted
    std::int64_t deleted = 0;   // FILETIME: 100 ns since 1601-01-01 UTC
    std::u16string original;    // the original path as stored (may hold unpaired surrogates)
    bool operator==(const RecycleRecord&) const = default;
};

// The version-1 record's path field, in UTF-16 units (MAX_PATH).
inline constexpr std::size_t RECYCLE_V1_PATH_UNITS = 260;

// The record in `bytes`; nullopt where they are no record of either version:
// a header other than 1 or 2, a length that does not match the file, a path
// without its terminating NUL, or an empty path.
std::optional<RecycleRecord> parse_recycle_record(std::string_view bytes);
// The bytes of `record` as Windows writes them; a version-1 path longer than
// its field is cut.
std::string write_recycle_record(const RecycleRecord& record);

// The day of a FILETIME, `offset_seconds` east of UTC; nullopt before 1601 or after 9999.
std::optional<CivilDate> date_of_filetime(std::int64_t filetime, std::int64_t offset_seconds);

// --- XDG: info/NAME.trashinfo beside files/NAME ---

struct TrashInfo {
    std::string path;                 // decoded bytes: absolute, or relative to the volume's top folder
    std::optional<CivilDate> deleted;  // absent where DeletionDate is missing or malformed
    bool operator==(const TrashInfo&) const = default;
};

// The [Trash Info] group's Path (percent-decoded) and DeletionDate
// (YYYY-MM-DDThh:mm:ss); nullopt where the group or a usable Path is
// missing: an empty path, a bad %-escape, a NUL byte.
std::optional<TrashInfo> parse_trashinfo(std::string_view bytes);
// A .trashinfo for `path` deleted at the start of `deleted`.
std::string write_trashinfo(std::string_view path, const CivilDate& deleted);

// Bytes with every byte outside the unreserved set and '/' written %XX.
std::string percent_encode(std::string_view bytes);
// The bytes `text` encodes; nullopt for a '%' not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

// --- XDG: the directorysizes cache of a trash folder ---

// One line: "SIZE MTIME NAME" with the folder's name in files/, percent-encoded.
struct DirectorySize {
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::string name;  // decoded
    bool operator==(const DirectorySize&) const = default;
};

// The lines that can be read; a malformed line is left out.
std::vector<DirectorySize> parse_directorysizes(std::string_view bytes);
// The cache without the lines of the names in `gone` (decoded names, as
// files/ holds them); every other line, malformed ones included, stays as it
// was.
std::string directorysizes_without(std::string_view bytes, const std::vector<std::string>& gone);

}  // namespace quelm
