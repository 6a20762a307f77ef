// A $I record of the Recycle Bin: any bytes are read or refused; a record
// that was read, written again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plan/trash_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = quelm::parse_recycle_record(bytes);
    if (!record) return 0;
    if (record->original.empty() || record->original.find(u'\0') != std::u16string::npos) __builtin_trap();
    if (quelm::parse_recycle_record(quelm::write_recycle_record(*record)) != record) __builtin_trap();
    if (record->version == 2 && quelm::write_recycle_record(*record) != bytes) __builtin_trap();
    (void)quelm::date_of_filetime(record->deleted, 0);
    return 0;
}
