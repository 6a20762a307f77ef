#include "plan/digest.h"

#include <cstdint>

#include "os/sha256.h"

namespace quelm {
namespace {

// Little-endian, fixed width: a number never runs into the field after it.
void put_number(std::string& out, std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out.append(bytes, sizeof bytes);
}

void put_bytes(std::string& out, std::string_view bytes) {
    put_number(out, bytes.size());
    out += bytes;
}

// The native units as they are: bytes on POSIX, UTF-16 units (little-endian) on Windows.
void put_path(std::string& out, const PathString& path) {
    put_number(out, path.size() * sizeof(os::PathChar));
    if constexpr (sizeof(os::PathChar) == 1) {
        out.append(reinterpret_cast<const char*>(path.data()), path.size());
    } else {
        for (const os::PathChar unit : path) {
            const auto value = static_cast<std::make_unsigned_t<os::PathChar>>(unit);
            const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
            out.append(bytes, sizeof bytes);
        }
    }
}

// A tag per record, so that an entry never reads as a refusal.
constexpr char ENTRY = 'E';
constexpr char REFUSAL = 'R';
constexpr std::string_view FORM = "quelm plan 1";

}  // namespace

ContentFate content_fate(const PlanEntry& entry) {
    if (entry.identity.kind != EntryKind::File) return ContentFate::None;
    return entry.name_only || entry.read_only_layer ? ContentFate::NameOnly : ContentFate::Overwritten;
}

namespace {

// The form record by record into `out`; `spill` is handed `out` whenever it
// has grown past a chunk, and may take it away.
template <class Spill>
void write_form(const Plan& plan, std::string& out, Spill&& spill) {
    constexpr std::size_t CHUNK = 64u << 10;
    put_bytes(out, FORM);
    put_number(out, plan.entries.size());
    for (const PlanEntry& entry : plan.entries) {
        const FileIdentity& id = entry.identity;
        out += ENTRY;
        put_number(out, static_cast<std::uint64_t>(id.kind));
        put_path(out, entry.path);
        put_number(out, id.volume_serial);
        put_number(out, id.file_index);
        put_number(out, id.birth_time);
        put_number(out, id.handle_digest);
        put_number(out, id.size);
        put_number(out, id.link_count);
        put_number(out, static_cast<std::uint64_t>(content_fate(entry)));
        if (out.size() >= CHUNK) spill(out);
    }
    put_number(out, plan.skipped.size());
    for (const Skipped& item : plan.skipped) {
        out += REFUSAL;
        put_path(out, item.path);
        put_bytes(out, reason_code(item.reason.kind));
        put_number(out, item.reason.args.size());
        for (const std::string& arg : item.reason.args) put_bytes(out, arg);
        // The code, not the system's words: those follow the language.
        put_number(out, item.reason.error ? 1 : 0);
        if (item.reason.error) put_number(out, static_cast<std::uint32_t>(item.reason.error->code));
        if (out.size() >= CHUNK) spill(out);
    }
}

}  // namespace

std::string canonical_form(const Plan& plan) {
    std::string out;
    write_form(plan, out, [](std::string&) {});
    return out;
}

os::Result<std::string> plan_digest(const Plan& plan) {
    os::Result<os::Sha256Hasher> hasher = os::Sha256Hasher::create();
    if (!hasher) return hasher.error();
    // Hashed in pieces as it is made: the form of a large plan is never held whole.
    std::string piece;
    write_form(plan, piece, [&](std::string& full) {
        hasher->update(full);
        full.clear();
    });
    hasher->update(piece);
    os::Result<os::Sha256> digest = hasher->finish();
    if (!digest) return digest.error();
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : *digest) {
        text += HEX[byte >> 4];
        text += HEX[byte & 0xF];
    }
    return text;
}

std::optional<std::string> parse_digest(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    std::string digest;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digest += c;
        } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            digest += static_cast<char>(c | 0x20);
        } else {
            return std::nullopt;
        }
    }
    return digest;
}

}  // namespace quelm
