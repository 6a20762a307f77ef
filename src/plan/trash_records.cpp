#include "plan/trash_records.h"

#include <algorithm>
#include <cstring>

namespace quelm {
namespace {

constexpr std::size_t HEADER = 24;          // version, size, deletion time: 8 bytes each
constexpr std::size_t V2_PATH_START = 28;   // then the count of path units

// Puts the number together byte by byte, lowest first, so the host's byte order does not matter:
// 04 01 with width 2 gives 0x0104, 260. Nothing is checked here: the caller makes sure that at +
// width lies within `bytes` and that width is at most 8. The cast to unsigned char keeps a byte
// from 0x80 up from being sign-extended over the higher ones.
std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

void write_le(std::string& out, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The units of a path field up to its NUL; nullopt without one.
std::optional<std::u16string> path_units(std::string_view bytes, std::size_t at, std::size_t units) {
    // The caller has already matched `units` against the length of `bytes`, so each read below is
    // in range. With no units at all the loop does not run and the answer is nullopt.
    std::u16string path;
    for (std::size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(read_le(bytes, at + 2 * i, 2));
        // What follows the NUL is not looked at: a version-1 field may hold anything there, while
        // the version-2 reader compares the path's length with its count itself.
        if (unit == 0) return path;
        path.push_back(unit);
    }
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `month` must be 1..12, as it indexes the table; callers test it first. 2000 is a leap year by
// the 400 rule, 1900 is not.
unsigned days_in_month(int year, unsigned month) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Digits at [at, at + n) as a number; nullopt where one is no digit.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t n) {
    // The range must lie within `text`. The fields read here have at most four digits, so the
    // number cannot overflow.
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        v = v * 10 + unsigned(text[i] - '0');
    }
    return v;
}

// "YYYY-MM-DDThh:mm:ss" (RFC 3339 without zone, as the XDG trash writes it).
std::optional<CivilDate> parse_deletion_date(std::string_view text) {
    // The length is tested first, which puts every fixed index below in range. It also refuses a
    // date with a zone: a trailing "Z" makes 20 characters.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The month's range comes before days_in_month, which would otherwise index outside its table.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(int(*year), *month)) return std::nullopt;
    // Second 60 is let through as a leap second. The time has to be valid for the date to count,
    // but only the day is kept.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    return CivilDate{int(*year), *month, *day};
}

std::string two_digits(unsigned v) { return {char('0' + v / 10 % 10), char('0' + v % 10)}; }

// The lines of `bytes`, each without its end ("\n", or "\r\n").
std::vector<std::string_view> lines_of(std::string_view bytes) {
    // The lines are views into `bytes` and live only as long as its buffer. An end at the very end
    // adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // Without a line end the rest is the last line; npos + 1 would wrap to 0, remove nothing
        // and loop forever.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits at the first two blanks only; the rest is the name, further blanks included. "4096
// 1700000000 My%20Dir" gives size 4096, mtime 1700000000 and the name "My Dir".
std::optional<DirectorySize> parse_size_line(std::string_view line) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view size = line.substr(0, first), mtime = line.substr(first + 1, second - first - 1);
    const std::string_view name = line.substr(second + 1);
    // The digit limits keep the sums below from overflowing: 19 nines still fit 64 unsigned bits,
    // 18 nines fit 63. A longer number is refused even where leading zeros make it small.
    if (size.empty() || size.size() > 19 || mtime.empty() || mtime.size() > 18 || name.empty()) return std::nullopt;
    if (!std::all_of(size.begin(), size.end(), is_digit) || !std::all_of(mtime.begin(), mtime.end(), is_digit))
        return std::nullopt;
    DirectorySize entry;
    for (char c : size) entry.size = entry.size * 10 + std::uint64_t(c - '0');
    for (char c : mtime) entry.mtime = entry.mtime * 10 + (c - '0');
    // The name is judged after decoding, so "%2E%2E" is refused as ".." and "%2F" as a slash.
    auto decoded = percent_decode(name);
    // A name in files/ is one plain name.
    if (!decoded || decoded->empty() || *decoded == "." || *decoded == ".." ||
        decoded->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return std::nullopt;
    entry.name = std::move(*decoded);
    return entry;
}

}  // namespace

std::optional<RecycleRecord> parse_recycle_record(std::string_view bytes) {
    if (bytes.size() < HEADER) return std::nullopt;
    RecycleRecord record;
    const std::uint64_t version = read_le(bytes, 0, 8);
    record.size = read_le(bytes, 8, 8);
    record.deleted = static_cast<std::int64_t>(read_le(bytes, 16, 8));
    std::optional<std::u16string> path;
    if (version == 1) {
        // The file must be exactly 24 + 2 * 260 = 544 bytes, which also keeps path_units within
        // it.
        if (bytes.size() != HEADER + 2 * RECYCLE_V1_PATH_UNITS) return std::nullopt;
        path = path_units(bytes, HEADER, RECYCLE_V1_PATH_UNITS);
    } else if (version == 2) {
        if (bytes.size() < V2_PATH_START) return std::nullopt;
        const std::uint64_t units = read_le(bytes, HEADER, 4);
        // The count comes from 32 bits and is calculated with in 64, so doubling it cannot wrap.
        // "C:\a" is 4 units and a NUL: count 5, and 28 + 10 = 38 bytes.
        if (bytes.size() != V2_PATH_START + 2 * units) return std::nullopt;
        path = path_units(bytes, V2_PATH_START, units);
        // The count ends at the NUL: a NUL earlier leaves units nobody accounts for.
        if (path && path->size() + 1 != units) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!path || path->empty()) return std::nullopt;
    record.version = std::uint32_t(version);
    record.original = std::move(*path);
    return record;
}

// The layout parse_recycle_record reads back. Any version but 1 gets the counted layout, with its
// number written as it is.
std::string write_recycle_record(const RecycleRecord& record) {
    std::string out;
    write_le(out, record.version, 8);
    write_le(out, record.size, 8);
    write_le(out, static_cast<std::uint64_t>(record.deleted), 8);
    if (record.version == 1) {
        // At most 259 units are taken, so the field always ends in a NUL; the units after the path
        // are filled with zeros.
        const std::size_t units = std::min(record.original.size(), RECYCLE_V1_PATH_UNITS - 1);
        for (std::size_t i = 0; i < RECYCLE_V1_PATH_UNITS; ++i) write_le(out, i < units ? record.original[i] : 0, 2);
    } else {
        write_le(out, record.original.size() + 1, 4);
        for (char16_t unit : record.original) write_le(out, unit, 2);
        write_le(out, 0, 2);
    }
    return out;
}

std::optional<CivilDate> date_of_filetime(std::int64_t filetime, std::int64_t offset_seconds) {
    constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
    // Days from 1601-01-01 to 1970-01-01.
    constexpr std::int64_t DAYS_1601_TO_1970 = 134774;
    if (filetime < 0) return std::nullopt;
    // Ticks become seconds before the offset is added, which leaves plenty of room in 64 bits. An
    // offset west of UTC can still take a time early in 1601 below zero, hence the second test.
    const std::int64_t seconds = filetime / TICKS_PER_SECOND + offset_seconds;
    if (seconds < 0) return std::nullopt;
    // The civil date of a day count (days since 1970), by eras of 400 years.
    std::int64_t z = seconds / 86400 - DAYS_1601_TO_1970 + 719468;
    // An era is 146097 days, 400 years counted from 1 March, so that a leap day is the last day of
    // its year. FILETIME 0 gives z = 584694, era 4 and doe 306.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five of them from there take 153 days. For FILETIME 0, doy
    // 306 gives mp 10, which is January, and day 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    const auto month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began the March before, so they need one more:
    // 0 + 4 * 400 + 1 = 1601.
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    if (year > 9999) return std::nullopt;
    return CivilDate{int(year), month, day};
}

std::string percent_encode(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Unsigned, so that u >> 4 stays within 0..15 as an index into HEX where char is signed.
        // The UTF-8 bytes C3 A4 become "%C3%A4".
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || is_digit(c) || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[u >> 4]);
            out.push_back(HEX[u & 15]);
        }
    }
    return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%41" gives 'A', "%4" at the end gives nullopt. "%00" decodes
        // to a NUL byte, which callers have to refuse themselves.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<TrashInfo> parse_trashinfo(std::string_view bytes) {
    std::optional<std::string> path;
    std::optional<CivilDate> deleted;
    // seen_path is kept apart from `path`: a first Path with a bad escape leaves `path` empty, and
    // a later Path must not take its place.
    bool in_group = false, seen_group = false, seen_path = false, seen_date = false;
    for (std::string_view line : lines_of(bytes)) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header ends the group, so a Path under it is not taken.
            in_group = line == "[Trash Info]";
            seen_group = seen_group || in_group;
            continue;
        }
        if (!in_group) continue;
        // Only the first '=' divides, so a value may hold more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(line.substr(0, equals));
        const std::string_view value = trim_blanks(line.substr(equals + 1));
        // The first of each key counts, as in the readers of desktop files.
        if (key == "Path" && !seen_path) {
            seen_path = true;
            path = percent_decode(value);
        } else if (key == "DeletionDate" && !seen_date) {
            seen_date = true;
            deleted = parse_deletion_date(value);
        }
    }
    // A bad or missing date does not refuse the record; only the group and the path are required.
    if (!seen_group || !path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    return TrashInfo{std::move(*path), deleted};
}

std::string write_trashinfo(std::string_view path, const CivilDate& deleted) {
    // parse_deletion_date wants exactly four year digits, so year 987 is written "0987".
    std::string year = std::to_string(deleted.year);
    while (year.size() < 4) year.insert(year.begin(), '0');
    return "[Trash Info]\nPath=" + percent_encode(path) + "\nDeletionDate=" + year + "-" + two_digits(deleted.month) +
           "-" + two_digits(deleted.day) + "T00:00:00\n";
}

std::vector<DirectorySize> parse_directorysizes(std::string_view bytes) {
    std::vector<DirectorySize> entries;
    for (std::string_view line : lines_of(bytes)) {
        if (auto entry = parse_size_line(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string directorysizes_without(std::string_view bytes, const std::vector<std::string>& gone) {
    std::string out;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        // Holds the line with its end, so a kept line is copied byte for byte, whether it ends in
        // "\r\n", "\n" or nothing.
        const std::string_view whole = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
        bytes.remove_prefix(whole.size());
        std::string_view line = whole;
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::optional<DirectorySize> entry = parse_size_line(line);
        // Names are compared decoded, so the line goes whichever way its name was escaped, and so
        // does each further line of that name. A malformed line has no entry and stays.
        if (entry && std::find(gone.begin(), gone.end(), entry->name) != gone.end()) continue;
        out += whole;
    }
    return out;
}

}  // namespace quelm
