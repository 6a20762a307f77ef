// A .trashinfo of the XDG trash: any bytes are read or refused; the path
// that was read, written again with its date, reads back the same; and any
// bytes survive percent-encoding exactly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plan/trash_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (quelm::percent_decode(quelm::percent_encode(bytes)) != bytes) __builtin_trap();
    const auto info = quelm::parse_trashinfo(bytes);
    if (!info) return 0;
    if (info->path.empty() || info->path.find('\0') != std::string::npos) __builtin_trap();
    const quelm::CivilDate date = info->deleted.value_or(quelm::CivilDate{2000, 1, 1});
    if (quelm::parse_trashinfo(quelm::write_trashinfo(info->path, date)) != quelm::TrashInfo{info->path, date})
        __builtin_trap();
    return 0;
}
