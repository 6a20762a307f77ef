// Items the system holds under another path than the one they were reached
// by, and names Win32 bends, on the real disk under Wine: Linux links (Wine
// shows a link as its target), trailing dots and blanks, device-named
// folders, a deep parent, case twins and a sparse file on a small volume.
// Each row plans, runs what was planned, and then finds everything it did not
// plan byte for byte as it was. The fixtures are made from the Linux side.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plan/on_disk.h"
#include "plan/plan.h"
#include "plan/refusal.h"
#include "support/temp_dir.h"
#include "wipe/run.h"

namespace quelm::test {
namespace {

using UnixPathFn = char*(CDECL*)(const wchar_t*);

// The Linux path of a Windows one (Wine's own export), or empty outside Wine.
std::string unix_path(const std::wstring& path) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = reinterpret_cast<UnixPathFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (fn == nullptr) return {};
    char* name = fn(path.c_str());
    if (name == nullptr) return {};
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// A folder of the test's, by its Windows and its Linux path.
struct Place {
    std::filesystem::path win;
    std::string unix;
};

// Runs a Linux shell script in `place` (Wine starts Linux programs, but
// does not wait for them: the script's status file tells when it has ended)
// and gives what it wrote to standard output, or nullopt when it failed.
std::optional<std::string> linux_shell(const Place& place, const std::string& script) {
    write_file(place.win / "script.sh", script + "\n");
    const std::string at = "'" + place.unix + "/script";
    const std::wstring line = os::from_utf8("Z:\\bin\\sh -c \"sh " + at + ".sh' > " + at + ".out'; echo $? > " + at +
                                            ".tmp' && mv " + at + ".tmp' " + at + ".status'\"");
    std::wstring command = line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return std::nullopt;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::filesystem::path status = place.win / "script.status";
    for (int waited = 0; !std::filesystem::exists(status) && waited < 120000; waited += 10) Sleep(10);
    const std::string code = read_file(status);
    const std::string text = read_file(place.win / "script.out");
    for (const char* name : {"script.sh", "script.out", "script.status"}) std::filesystem::remove(place.win / name);
    if (code != "0\n") return std::nullopt;
    return text;
}

// Every file (by its content's digest) and link (by its target) under
// `folder`, keyed by its path from there.
std::map<std::string, std::string> snapshot(const Place& place) {
    const std::optional<std::string> listed = linux_shell(place, R"sh(cd ")sh" + place.unix + R"sh(/t" || exit 1
find . \( -type f -o -type l \) -print | LC_ALL=C sort | while IFS= read -r f; do
  if [ -L "$f" ]; then printf '%s\tlink %s\n' "$f" "$(readlink "$f")"
  else printf '%s\t%s\n' "$f" "$(md5sum < "$f" | cut -c1-32)"; fi
done)sh");
    std::map<std::string, std::string> items;
    if (!listed) return items;
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        items[line.substr(2, tab - 2)] = line.substr(tab + 1);
    }
    return items;
}

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

struct Row {
    const char* label;
    std::vector<std::wstring> given;
    std::vector<std::string> planned;  // below the fixture, '/' separated
    std::vector<ReasonKind> refused;   // one per skipped input, in order
    // The run fails every planned entry with this, touching none.
    std::optional<ReasonKind> run_fails = std::nullopt;
};

TEST(HeldElsewhereOnDisk, EachRowPlansOnlyTheNamedItemsAndARunTouchesNothingElse) {
    TempDir dir;
    const std::string base = unix_path(dir.path().native());
    const Place place{dir.path(), base};
    if (base.empty()) GTEST_SKIP() << "the fixtures are Linux links and names: Wine only";
    // The parent of the deep row: 448 characters as Win32 writes it.
    const std::wstring win32_root = dir.path().native() + L"\\t";
    std::string deep_rel = "deep";
    while (win32_root.size() + 1 + deep_rel.size() < 448) deep_rel += "/" + repeated('q', 60);
    deep_rel = deep_rel.substr(0, 448 - win32_root.size() - 1);
    ASSERT_NE(deep_rel.back(), '/');

    const std::optional<std::string> made = linux_shell(place, "set -e; cd '" + base + R"(' && mkdir t && cd t
mkdir -p cs/x/data cs/X && echo precious > cs/x/data/precious.txt && echo own > cs/X/own.txt
ln -s ../x/data cs/X/data
mkdir -p fl/tree fl/outside && echo keep > fl/outside/keep.txt && echo a > fl/tree/a.txt
ln -s ../outside/keep.txt fl/tree/link.txt
mkdir -p w2/d./x w2/d/x && echo dotted > w2/d./x/f && echo plain > w2/d/x/f
mkdir -p 'e2/e ' e2/e && echo blank > 'e2/e /f' && echo plain > e2/e/f
for d in nul COM1 con lpt1.txt; do mkdir -p dev3/$d && echo "in $d" > dev3/$d/a.txt; done
echo beside > dev3/a.txt
mkdir -p ')" + deep_rel + "' && echo deep > '" + deep_rel + R"(/f.txt' && echo shallow > deep/g.txt
mkdir case3 && echo upper > case3/A.txt && echo lower > case3/a.txt && echo other > case3/b.txt)");
    ASSERT_TRUE(made) << "cannot make the fixture";

    // A small volume of its own for the sparse file: 64 MiB of size, 4 KiB of data, 4 MiB of room.
    const bool volume = linux_shell(place, "cd '" + base + R"(/t' && mkdir vol &&
mount -t tmpfs -o size=4m quelm-held vol && truncate -s 64M vol/sparse.bin &&
head -c 4096 /dev/urandom | dd of=vol/sparse.bin conv=notrunc status=none)")
                            .has_value();
    struct Unmount {
        const Place& place;
        bool on;
        ~Unmount() {
            if (on) linux_shell(place, "umount '" + place.unix + "/t/vol'");
        }
    } unmount{place, volume};

    const std::wstring root = win32_root;
    const std::wstring verbatim = L"\\\\?\\" + root;
    auto win = [&](const std::wstring& rel) { return root + L"\\" + rel; };
    const std::wstring deep_file = os::from_utf8(deep_rel + "/f.txt");
    std::wstring deep_win32 = deep_file, deep_slashes = root + L"/" + deep_file;
    for (wchar_t& c : deep_win32) c = c == L'/' ? L'\\' : c;
    for (wchar_t& c : deep_slashes) c = c == L'\\' ? L'/' : c;

    std::vector<Row> rows = {
        {"a link whose target differs only in case", {win(L"cs\\X")}, {}, {ReasonKind::OtherVolume}},
        {"that link given by name", {win(L"cs\\X\\data")}, {}, {ReasonKind::OtherVolume}},
        {"a folder holding a link to a file outside", {win(L"fl\\tree")}, {}, {ReasonKind::OtherVolume}},
        {"a link to a file given by name", {win(L"fl\\tree\\link.txt")}, {}, {ReasonKind::MountPoint}},
        {"d. beside d",
         {verbatim + L"\\w2\\d.\\x\\f", verbatim + L"\\w2\\d\\x\\f"},
         {"w2/d/x/f"},
         {ReasonKind::MountPoint}},
        {"a folder named \"e \" in the parent's place, Win32 and verbatim",
         {win(L"e2\\e \\f"), verbatim + L"\\e2\\e \\f"},
         {"e2/e /f"},
         {}},
        {"device-named folders in the parent's place",
         {win(L"dev3\\nul\\a.txt"), win(L"dev3\\COM1\\a.txt"), win(L"dev3\\con\\a.txt"), win(L"dev3\\lpt1.txt\\a.txt")},
         {"dev3/nul/a.txt", "dev3/COM1/a.txt", "dev3/con/a.txt", "dev3/lpt1.txt/a.txt"},
         {}},
        {"a 448-character parent in three spellings",
         {root + L"\\" + deep_win32, L"\\\\?\\" + root + L"\\" + deep_win32, deep_slashes},
         {deep_rel + "/f.txt"},
         {}},
        {"case twins", {win(L"case3\\A.txt"), win(L"case3\\a.txt")}, {"case3/A.txt", "case3/a.txt"}, {}},
    };
    if (volume)
        rows.push_back({"a sparse file larger than its volume's free space",
                        {win(L"vol\\sparse.bin")},
                        {"vol/sparse.bin"},
                        {},
                        ReasonKind::NoRoomToOverwrite});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::map<std::string, std::string> before = snapshot(place);
        ASSERT_FALSE(before.empty());
        Plan plan = plan_on_disk(row.given);
        std::vector<std::string> planned;
        for (const PlanEntry& entry : plan.entries) planned.push_back(os::to_utf8(entry.path));
        std::vector<std::string> expected;
        for (const std::string& rel : row.planned) {
            std::wstring path = verbatim + L"\\" + os::from_utf8(rel);
            for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
            expected.push_back(os::to_utf8(path));
        }
        EXPECT_EQ(planned, expected);
        std::vector<std::string> refused, expected_refused;
        for (const Skipped& s : plan.skipped) refused.push_back(kind_name(s.reason.kind) + (": " + describe(s.reason)));
        for (ReasonKind kind : row.refused) expected_refused.push_back(kind_name(kind));
        EXPECT_EQ(refused.size(), expected_refused.size()) << ::testing::PrintToString(refused);
        for (std::size_t i = 0; i < std::min(refused.size(), expected_refused.size()); ++i)
            EXPECT_EQ(refused[i].substr(0, refused[i].find(':')), expected_refused[i]) << refused[i];

        struct Quiet final : RunObserver {
        } quiet;
        const Outcome outcome = run_plan(plan.entries, plan.bytes, os::real_disk(), os::real_fs(), quiet);
        std::map<std::string, std::string> after = snapshot(place);
        std::map<std::string, std::string> kept = before;
        if (row.run_fails) {
            EXPECT_EQ(outcome.deleted, 0u);
            ASSERT_EQ(outcome.failures.size(), plan.entries.size());
            for (const auto& failure : outcome.failures) EXPECT_EQ(failure.reason.kind, *row.run_fails);
        } else {
            EXPECT_EQ(outcome.deleted, plan.entries.size());
            EXPECT_TRUE(outcome.failures.empty());
            for (const std::string& rel : row.planned) kept.erase(rel);
        }
        EXPECT_EQ(after, kept);
    }
    // The other rows have run; this one needs root to mount its volume.
    if (!volume) GTEST_SKIP() << "cannot mount a small tmpfs volume: the sparse-file row did not run";
}

}  // namespace
}  // namespace quelm::test
