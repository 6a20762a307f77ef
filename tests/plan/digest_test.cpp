// The plan's canonical form and its digest.
#include "plan/digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "os/sha256.h"

namespace quelm {
namespace {

// The index feeds three identity fields at once: index 1 gives file index 1, birth time 1001 and
// handle digest 100. Entries with different indexes therefore describe different files even if
// their sizes match, while volume 7 and link count 1 are common to all of them.
PlanEntry file_entry(const std::string& path, std::uint64_t index, std::uint64_t size) {
    PlanEntry entry;
    entry.path = os::from_utf8(path);
    entry.identity = FileIdentity{.kind = EntryKind::File, .size = size, .link_count = 1, .volume_serial = 7,
                                  .file_index = index, .birth_time = 1000 + index, .handle_digest = 99 + index};
    return entry;
}

// Baseline for the comparisons below. The rows index entries[0], entries[1] and skipped[0]
// directly, so it has to keep at least two entries and one refusal.
Plan two_files() {
    Plan plan;
    plan.entries = {file_entry("/d/a", 1, 5), file_entry("/d/b", 2, 6)};
    plan.skipped = {Skipped{os::from_utf8("/d/c"), Reason::of(ReasonKind::Home)}};
    return plan;
}

TEST(Sha256, KnownVectors) {
    const auto hex = [](std::string_view bytes) {
        auto digest = os::sha256(bytes);
        // EXPECT rather than ASSERT, because ASSERT expands to a plain return and would not
        // compile in a lambda that returns a string.
        EXPECT_TRUE(digest.ok());
        std::string text;
        // High half first, then low: the byte 0xba becomes "b" and then "a". The comma joins both
        // appends into one statement, so both belong to the loop body.
        for (std::uint8_t b : *digest) text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
        return text;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes is exactly 15625 blocks of 64, so the input spans many blocks and the
    // padding needs one of its own.
    EXPECT_EQ(hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lower-case hex, which is the spelling plan_digest returns, so the two can be compared as text.
std::string hex_of(const os::Sha256& digest) {
    std::string text;
    for (std::uint8_t b : digest) text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
    return text;
}

// The digest is taken in pieces while the form is made: it is that of the whole form.
TEST(PlanDigest, IsTheSha256OfTheWholeForm) {
    Plan plan;
    // The path text alone comes to 139,890 characters: 43 fixed ones for each of 3000 entries,
    // plus 10,890 digits. The other fields have to supply the rest of the size asserted below.
    for (std::uint64_t i = 0; i < 3000; ++i)
        plan.entries.push_back(file_entry("/d/" + std::string(40, 'n') + std::to_string(i), i, i));
    const std::string form = canonical_form(plan);
    // Stops the test if the form ever shrinks to 196,608 bytes or less, since a short form would
    // no longer exercise hashing in several pieces.
    ASSERT_GT(form.size(), 3u * (64u << 10));  // several pieces
    auto whole = os::sha256(form);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*plan_digest(plan), hex_of(*whole));
}

TEST(Sha256, InPiecesAsWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    auto hasher = os::Sha256Hasher::create();
    ASSERT_TRUE(hasher.ok());
    // The text has 43 bytes, so this makes seven updates: six of 7 bytes and a last one of a
    // single byte, where substr cuts the count to what is left.
    for (std::size_t at = 0; at < text.size(); at += 7) hasher->update(std::string_view(text).substr(at, 7));
    // An empty piece must leave the digest as it was.
    hasher->update("");
    auto digest = hasher->finish();
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(hex_of(*digest), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
}

// Each change to a plan that a run would act on gives another digest.
TEST(PlanDigest, EveryFieldOfTheFormCounts) {
    struct Row {
        const char* name;
        std::function<void(Plan&)> change;
    };
    // Each row makes one kind of change to a fresh baseline. The new file index is 3 because 1 and
    // 2 are taken, and the order row swaps two intact entries so that nothing but their sequence
    // differs.
    const Row rows[] = {
        {"kind", [](Plan& p) { p.entries[0].identity.kind = EntryKind::Link; }},
        {"path", [](Plan& p) { p.entries[0].path = os::from_utf8("/d/A"); }},
        {"volume", [](Plan& p) { p.entries[0].identity.volume_serial = 8; }},
        {"file index", [](Plan& p) { p.entries[0].identity.file_index = 3; }},
        {"birth time", [](Plan& p) { p.entries[0].identity.birth_time += 1; }},
        {"handle digest", [](Plan& p) { p.entries[0].identity.handle_digest += 1; }},
        {"size", [](Plan& p) { p.entries[0].identity.size += 1; }},
        {"link count", [](Plan& p) { p.entries[0].identity.link_count = 2; }},
        {"name only", [](Plan& p) { p.entries[0].name_only = true; }},
        {"read-only layer", [](Plan& p) { p.entries[1].read_only_layer = true; }},
        {"order", [](Plan& p) { std::swap(p.entries[0], p.entries[1]); }},
        {"entry removed", [](Plan& p) { p.entries.pop_back(); }},
        {"refusal removed", [](Plan& p) { p.skipped.clear(); }},
        {"refusal reason", [](Plan& p) { p.skipped[0].reason = Reason::of(ReasonKind::Root); }},
        {"refusal path", [](Plan& p) { p.skipped[0].path = os::from_utf8("/d/e"); }},
        {"refusal argument", [](Plan& p) { p.skipped[0].reason.args = {"x"}; }},
        {"refusal error",
         [](Plan& p) { p.skipped[0].reason = Reason::io(os::OsError{2, os::ErrorKind::NotFound, "gone"}); }},
        {"refusal made an entry",
         [](Plan& p) {
             p.entries.push_back(file_entry("/d/c", 4, 0));
             p.skipped.clear();
         }},
    };
    const std::string base = *plan_digest(two_files());
    for (const Row& row : rows) {
        // Built anew for each row, so changes do not pile up and a failure points at the row named
        // in the message.
        Plan changed = two_files();
        row.change(changed);
        EXPECT_NE(*plan_digest(changed), base) << row.name;
    }
    // Digesting an equal plan again must give the same text; otherwise the inequalities above
    // could come from an unstable digest instead of from the changes.
    EXPECT_EQ(*plan_digest(two_files()), base);
}

// The system's words follow the language; only its code counts.
TEST(PlanDigest, TheSystemsWordsDoNotCount) {
    Plan english = two_files();
    english.skipped[0].reason = Reason::io(os::OsError{2, os::ErrorKind::NotFound, "No such file"});
    // A copy, so code 2 and the error kind stay equal and the message is the sole difference.
    Plan german = english;
    german.skipped[0].reason.error->message = "Datei nicht gefunden";
    EXPECT_EQ(*plan_digest(english), *plan_digest(german));
}

// Fields are length-prefixed: moving a byte from one path to the next, or a
// name into a refusal's argument, never gives the same form.
TEST(PlanDigest, NoTwoPlansShareAForm) {
    // Both pairs of paths join to "/d/ab/c", so the forms can differ just by where one path ends
    // and the next begins.
    Plan a = two_files();
    a.entries[0].path = os::from_utf8("/d/ab");
    a.entries[1].path = os::from_utf8("/c");
    Plan b = two_files();
    b.entries[0].path = os::from_utf8("/d/a");
    b.entries[1].path = os::from_utf8("b/c");
    EXPECT_NE(canonical_form(a), canonical_form(b));

    Plan c = two_files();
    // Both lists hold two arguments and join to "ab", so neither the count nor the text tells them
    // apart; the lengths do, 2 and 0 against 1 and 1.
    c.skipped[0].reason.args = {"ab", ""};
    Plan d = two_files();
    d.skipped[0].reason.args = {"a", "b"};
    EXPECT_NE(canonical_form(c), canonical_form(d));

    Plan empty;
    Plan one_refusal;
    // Even a refusal with an empty path has to leave a trace in the form.
    one_refusal.skipped = {Skipped{os::PathString(), Reason::of(ReasonKind::IoError)}};
    EXPECT_NE(canonical_form(empty), canonical_form(one_refusal));
}

TEST(ParseDigest, Table) {
    const std::string lower(64, 'c');
    struct Row {
        std::string text;
        std::optional<std::string> digest;
    };
    // Upper case is accepted and folded to lower. Several rejected rows are exactly 64 bytes long,
    // among them 62 digits plus one two-byte UTF-8 character, so a length check alone would let
    // them through; the rows with a space show that nothing is trimmed.
    const Row rows[] = {
        {lower, lower},
        {std::string(64, 'C'), lower},
        {std::string(32, '0') + std::string(32, '9'), std::string(32, '0') + std::string(32, '9')},
        {"", std::nullopt},
        {std::string(63, 'c'), std::nullopt},
        {std::string(65, 'c'), std::nullopt},
        {std::string(63, 'c') + "g", std::nullopt},
        {std::string(63, 'c') + " ", std::nullopt},
        {" " + std::string(63, 'c'), std::nullopt},
        {std::string(62, 'c') + "\xc3\xa4", std::nullopt},
    };
    // The brackets make a leading or trailing space visible in a failure message.
    for (const Row& row : rows) EXPECT_EQ(parse_digest(row.text), row.digest) << "[" << row.text << "]";
}

}  // namespace
}  // namespace quelm
