/*
 * Runs pool() against a real spool folder inside a temporary folder, mostly with a fake process
 * number and a fake clock. A call writes its paths to a list file, then either ends as follower or
 * holds leader.lock, waits for the spool to go quiet and returns the merged paths. SpoolFileSystem
 * supplies the folder and injects failures, FakeInvocation supplies number and time, and the
 * Pooling fixture joins them and reads back what is left in the spool. The last tests use real
 * threads and child processes instead. Flags on the file system and on_sleep have to be set before
 * pool() is called.
 */
#include "main/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/fs.h"
#include "os/process.h"
#include "plan/on_disk.h"
#include "plan/plan.h"
#include "wipe/run.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

os::PathString P(std::string_view text) { return os::from_utf8(text); }

// Order and duplicates survive the conversion, so a result can be compared with it element by
// element.
std::vector<os::PathString> Ps(const std::vector<std::string>& texts) {
    std::vector<os::PathString> out;
    for (const auto& t : texts) out.push_back(P(t));
    return out;
}

TEST(ListFile, EncodesOneLinePerPath) {
    // Each path gets a line feed, the last one too, and spaces at either end stay. No paths give
    // no bytes at all, not a lone line feed.
    EXPECT_EQ(encode_list(Ps({"a", " b ", "c\u00e4"})), "a\n b \nc\u00e4\n");
    EXPECT_EQ(encode_list({}), "");
}

TEST(ListFile, Decodes) {
    struct Row {
        std::string bytes;
        std::vector<std::string> paths;
    };
    // A carriage return is dropped only directly before a line feed: "a\r\n" gives "a", while
    // "a\r" at the end of the bytes keeps it.
    const Row rows[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\n\r\nb", {"a", "b"}},        // empty lines skipped, no final line feed
        {"  a \n\tb\n", {"  a ", "\tb"}},  // no other trimming
        {"a\rb\n", {"a\rb"}},              // a carriage return elsewhere belongs to the path
        {"a\r", {"a\r"}},
        {"", {}},
        {"\n\n", {}},
        {"\u00e4\u2013\U0001F600\n", {"\u00e4\u2013\U0001F600"}},
    };
    for (const Row& row : rows) {
        auto decoded = decode_list(row.bytes);
        ASSERT_TRUE(decoded) << row.bytes;
        EXPECT_EQ(*decoded, Ps(row.paths)) << row.bytes;
    }
    // In turn: a byte that UTF-8 never uses, a lead byte without its continuation, an encoded
    // surrogate (U+D800), an overlong slash, and U+110000, one past the last code point. One bad
    // sequence rejects the whole list, even where a good "a" stands before it.
    for (const char* bad : {"a\xff\n", "\xc3\n", "\xed\xa0\x80\n", "\xc0\xaf\n", "\xf4\x90\x80\x80"}) {
        EXPECT_FALSE(decode_list(bad)) << "invalid UTF-8 accepted";
    }
}

// The spool folder inside a test folder; the rest of the real file system.
class SpoolFileSystem : public os::ForwardingSpoolFs {
public:
    // Whatever is not overridden below goes to the real file system, so lists and locks are real
    // files.
    explicit SpoolFileSystem(const fs::path& temp) : ForwardingSpoolFs(os::real_fs()), temp_(temp) {}
    os::Result<os::PathString> temp_folder() override {
        if (fail_temp) return os::OsError{0, os::ErrorKind::Other, "no temp"};
        return os::PathString(temp_.native());
    }
    os::Result<void> make_private_folder(const os::PathString& p) override {
        if (unsafe_spool) return os::OsError{0, os::ErrorKind::Other, "unsafe"};
        return inner_.make_private_folder(p);
    }
    std::optional<os::ListError> list_folder(const os::PathString& d, const os::ListCallback& f) override {
        // Counts down once per listing. With 2, the first two calls see 2 and 1 and pass, the
        // third sees 0 and fails, and the counter ends at -1, so later listings work again. At -1
        // the first condition is false and the counter is not touched.
        if (listings_before_failure >= 0 && listings_before_failure-- == 0)
            return os::ListError{os::ListError::Stage::Open, os::OsError{0, os::ErrorKind::Other, "cannot list"}};
        return inner_.list_folder(d, f);
    }
    os::Result<std::string> read_whole_file(const os::PathString& p) override {
        // Matches the word anywhere in the full path, folder part included.
        if (p.find(P("unreadable")) != os::PathString::npos) return os::OsError{0, os::ErrorKind::Other, "unreadable"};
        return inner_.read_whole_file(p);
    }
    os::Result<std::int64_t> modified_time(const os::PathString& p) override {
        // When set, this time is reported for whatever path is asked about, not just the lock.
        if (lock_time) return *lock_time;
        return inner_.modified_time(p);
    }

    bool fail_temp = false;
    bool unsafe_spool = false;
    int listings_before_failure = -1;
    std::optional<std::int64_t> lock_time;

private:
    fs::path temp_;
};

// A process of its own with a clock that moves only when it sleeps.
struct FakeInvocation {
    // Appears in the spool as the name of the list file, 4242.lst.
    std::uint32_t pid = 4242;
    std::int64_t now = 133'000'000'000'000'000;  // system time, 100 ns units
    std::int64_t mono = 0;
    // Runs after both clocks have moved, so a hook that reads mono sees the time at the end of the
    // sleep.
    std::function<void()> on_sleep;

    // The lambdas hold a pointer to this object, so it has to outlive the returned environment. A
    // test can still change now or on_sleep after the call and the environment sees it.
    PoolEnvironment env(os::SpoolFs& spool) {
        return PoolEnvironment{
            spool,
            [this] { return pid; },
            [this] { return now; },
            [this] { return mono; },
            [this](unsigned ms) {
                // Both clocks move by the same span in their own units: a sleep of 100 ms adds
                // 100,000,000 to mono (ns) and 1,000,000 to now (100 ns units).
                mono += std::int64_t(ms) * 1'000'000;
                now += std::int64_t(ms) * 10'000;
                if (on_sleep) on_sleep();
            },
        };
    }
};

class Pooling : public ::testing::Test {
protected:
    fs::path spool() const { return temp_ / "quelm-spool"; }
    // A spool folder that does not exist gives an empty set as well, so an empty result alone does
    // not show that the folder was created.
    std::set<std::string> spool_names() const {
        std::set<std::string> names;
        if (fs::exists(spool()))
            for (const auto& e : fs::directory_iterator(spool())) names.insert(test::utf8(e.path().filename()));
        return names;
    }
    void make_spool() { fs::create_directories(spool()); }

    test::TempDir temp_;
    // Has to stay below temp_: members are initialized in the order of declaration, and this one
    // reads the path of temp_.
    SpoolFileSystem files_{temp_.path()};
};

TEST_F(Pooling, SingleInvocationLeadsWithItsOwnPathsAfterTheQuietPeriod) {
    FakeInvocation me;
    PoolResult result = pool(Ps({" a", "b\u00e4"}), me.env(files_));
    ASSERT_EQ(result.role, PoolResult::Role::Leader);
    EXPECT_EQ(result.paths, Ps({" a", "b\u00e4"}));
    // Time passes only in sleeps, so mono is exactly the wait that pool() asked for. It has to
    // exceed the quiet period, by no more than two steps of 100 ms.
    EXPECT_GT(me.mono, QUIET_PERIOD_NS);
    EXPECT_LE(me.mono, QUIET_PERIOD_NS + 2 * 100'000'000);
    EXPECT_TRUE(spool_names().empty());  // list file collected, lock removed
    EXPECT_TRUE(fs::is_directory(spool()));
}

// The names differ from 4242.lst, so these stand for lists left by other invocations. bad.lst and
// unreadable.lst add no path but are removed all the same; otherwise each later leader would meet
// them again. 19.LST stays because the extension is matched by case.
TEST_F(Pooling, CollectsEveryListAndLeavesOtherItemsAlone) {
    make_spool();
    test::write_file(spool() / "17.lst", "x\r\n\r\ny z\r\n");
    test::write_file(spool() / "18.lst", "\n  w\nv");
    test::write_file(spool() / "19.LST", "upper\n");
    test::write_file(spool() / "notes.txt", "n\n");
    test::write_file(spool() / "bad.lst", "\xff\n");
    test::write_file(spool() / "unreadable.lst", "u\n");
    FakeInvocation me;
    PoolResult result = pool(Ps({"mine"}), me.env(files_));
    ASSERT_EQ(result.role, PoolResult::Role::Leader);
    std::vector<os::PathString> got = result.paths;
    // The order in which a folder lists its files is not fixed, so both sides are sorted before
    // they are compared.
    std::sort(got.begin(), got.end());
    std::vector<os::PathString> want = Ps({"x", "y z", "  w", "v", "mine"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(spool_names(), (std::set<std::string>{"19.LST", "notes.txt"}));
}

TEST_F(Pooling, KeepsTheLineOrderOfEachList) {
    FakeInvocation me;
    // The repeated "1" and the unsorted numbers would expose both a sort and a removal of
    // duplicates, so the result is compared as it comes.
    PoolResult result = pool(Ps({"3", "1", "2", "1"}), me.env(files_));
    EXPECT_EQ(result.paths, Ps({"3", "1", "2", "1"}));  // duplicates kept
}

// A pending list whose name this process's number would take (the number
// recycled, or under Wine) keeps its selection: the new list gets a fresh
// suffix, and the leader reads both.
TEST_F(Pooling, ListFileOfAReusedProcessIdIsKeptBesideTheNewOne) {
    struct Row {
        std::vector<std::string> taken;  // pending lists, each "{name}" holding "{name} path"
    };
    const Row rows[] = {{{"4242.lst"}}, {{"4242.lst", "4242-1.lst"}}, {{"4242.lst", "4242-1.lst", "4242-2.lst"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.taken.size());
        // The file names of one row are a subset of the next row's, so each row starts from an
        // empty spool to keep its count exact.
        fs::remove_all(spool());
        make_spool();
        std::vector<std::string> want = {"new"};
        for (const std::string& name : row.taken) {
            test::write_file(spool() / name, name + " path\n");
            want.push_back(name + " path");
        }
        std::vector<std::string> names_while_pooling;
        FakeInvocation me;
        // Only the first sleep takes the snapshot, when the new list and the lock exist and
        // nothing has been collected yet. For the second row that makes four names: two pending
        // lists, the new one and leader.lock.
        me.on_sleep = [&] {
            if (names_while_pooling.empty())
                for (const std::string& name : spool_names()) names_while_pooling.push_back(name);
        };
        PoolResult result = pool(Ps({"new"}), me.env(files_));
        ASSERT_EQ(result.role, PoolResult::Role::Leader);
        std::vector<os::PathString> got = result.paths;
        std::sort(got.begin(), got.end());
        std::vector<os::PathString> expected = Ps(want);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(names_while_pooling.size(), row.taken.size() + 2) << "the lists, the new one and the lock";
        EXPECT_TRUE(spool_names().empty());
    }
}

TEST_F(Pooling, StaleLockAge) {
    struct Row {
        std::int64_t age;  // 100 ns units; negative: in the future
        bool leads;
    };
    // Ages are in units of 100 ns, so 20 s is 200,000,000. One unit more, 200,000,001, makes the
    // lock stale; the exact value does not.
    const Row rows[] = {
        {25 * 10'000'000LL, true},     {20 * 10'000'000LL + 1, true},
        {20 * 10'000'000LL, false},  // exactly 20 s is not stale
        {10 * 10'000'000LL, false},    {0, false},
        {-3600 * 10'000'000LL, false},  // a lock from the future is never stale
    };
    for (const Row& row : rows) {
        make_spool();
        test::write_file(spool() / "leader.lock", "");
        FakeInvocation me;
        // A negative age puts the lock's time after now. The fake clock stands still until the
        // first sleep, so the age that pool() computes is exact to the unit.
        files_.lock_time = me.now - row.age;
        PoolResult result = pool(Ps({"p"}), me.env(files_));
        if (row.leads) {
            EXPECT_EQ(result.role, PoolResult::Role::Leader) << row.age;
            EXPECT_EQ(result.paths, Ps({"p"})) << row.age;
            EXPECT_TRUE(spool_names().empty()) << row.age;
        } else {
            EXPECT_EQ(result.role, PoolResult::Role::Follower) << row.age;
            // A follower leaves its list for the leader to collect and does not touch a lock that
            // it does not own.
            EXPECT_EQ(spool_names(), (std::set<std::string>{"4242.lst", "leader.lock"})) << row.age;
            EXPECT_EQ(me.mono, 0) << "a follower never waits";
        }
        fs::remove_all(spool());
    }
}

// The same through real file times.
TEST_F(Pooling, StaleLockByItsRealFileTime) {
    struct Row {
        int age_seconds;
        bool leads;
    };
    // No row sits near the limit of 20 s, since real time passes between setting the file time and
    // reading it. lock_time stays empty here, so the time comes from the file itself.
    for (const Row row : {Row{25, true}, Row{10, false}, Row{-3600, false}}) {
        make_spool();
        test::write_file(spool() / "leader.lock", "");
        fs::last_write_time(spool() / "leader.lock",
                            fs::file_time_type::clock::now() - std::chrono::seconds(row.age_seconds));
        FakeInvocation me;
        // The default start of the fake clock has no relation to real file times, so it is set to
        // the system time before ages are compared.
        me.now = os::system_time_now();
        PoolResult result = pool(Ps({"p"}), me.env(files_));
        EXPECT_EQ(result.role, row.leads ? PoolResult::Role::Leader : PoolResult::Role::Follower) << row.age_seconds;
        EXPECT_EQ(fs::exists(spool() / "leader.lock"), !row.leads) << row.age_seconds;
        fs::remove_all(spool());
    }
}

TEST_F(Pooling, LeaderStopsAfterTheLongestWaitWhileListsKeepArriving) {
    FakeInvocation me;
    int added = 0;
    me.on_sleep = [&] {
        // Writes one list per 500 ms of fake time, so the spool does not fall quiet and only the
        // longest wait can end the loop. The names count up from 1000 and stay clear of 4242.lst.
        if (me.mono % 500'000'000 == 0) test::write_file(spool() / (std::to_string(1000 + added++) + ".lst"), "late\n");
    };
    PoolResult result = pool(Ps({"mine"}), me.env(files_));
    ASSERT_EQ(result.role, PoolResult::Role::Leader);
    EXPECT_GE(me.mono, LONGEST_WAIT_NS);
    EXPECT_LT(me.mono, LONGEST_WAIT_NS + 100'000'000);
    // One path of its own plus one per late list: a list written during the last sleep is
    // collected too.
    EXPECT_EQ(result.paths.size(), 1u + static_cast<std::size_t>(added));
    // Guards the test itself: nine lists mean that at least 4.5 s of fake time passed while lists
    // kept arriving.
    EXPECT_GE(added, 9);
}

// When the private folder is refused, the invocation acts as leader for its own paths alone: no
// list, no lock and no wait. The selection is still handled, only not merged with others.
TEST_F(Pooling, UnsafeSpoolFolderIsNotUsed) {
    files_.unsafe_spool = true;
    FakeInvocation me;
    PoolResult result = pool(Ps({"a", "b"}), me.env(files_));
    EXPECT_EQ(result.role, PoolResult::Role::Leader);
    EXPECT_EQ(result.paths, Ps({"a", "b"}));
    EXPECT_EQ(me.mono, 0);  // no waiting
    EXPECT_TRUE(spool_names().empty());
}

// A path that is not valid Unicode: a byte that is no UTF-8 (POSIX), an
// unpaired surrogate (Windows). The list file would hold U+FFFD instead.
os::PathString not_unicode(std::string_view before, std::string_view after) {
    // The odd unit is invalid only because of what follows it. 0xE9 opens a sequence of three
    // bytes and 0xD800 needs a low surrogate next, so the second argument must not begin with a
    // unit that would complete it.
    os::PathString path = P(before);
    path += static_cast<os::PathChar>(os::SEPARATOR == '\\' ? 0xD800 : 0xE9);
    return path + P(after);
}

TEST_F(Pooling, PathsTheListCannotCarryAreNotPooled) {
    // A list file would change each of these: "a\nb" would read back as two paths, "trailing\r"
    // would lose its carriage return, an empty path would be skipped as an empty line, and the
    // last two would come back with U+FFFD.
    const std::vector<os::PathString> odd_paths = {P("a\nb"), P("trailing\r"), P(""), not_unicode("caf", ".txt"),
                                                   not_unicode("", "")};
    for (const os::PathString& odd : odd_paths) {
        FakeInvocation me;
        PoolResult result = pool({P("x"), odd}, me.env(files_));
        EXPECT_EQ(result.role, PoolResult::Role::Leader);
        // One such path takes the whole invocation out of pooling, so the ordinary "x" comes back
        // beside it, in the given order.
        EXPECT_EQ(result.paths, (std::vector<os::PathString>{P("x"), odd})) << os::to_display(odd);
        EXPECT_TRUE(spool_names().empty()) << os::to_display(odd);
        EXPECT_EQ(me.mono, 0) << "led alone at once";
    }
}

// The chosen file has a name that is not valid Unicode; its twin is named
// with U+FFFD in that place. Pooled, planned and run: the chosen file goes,
// the twin stays.
TEST_F(Pooling, LookAlikeNamesTheChosenFileIsTheOnePlannedAndDeleted) {
    test::TempDir dir;
    // The plan entry is compared with chosen as an exact string further down, so the base is
    // resolved to its canonical form first.
    const os::PathString base = *os::real_fs().canonical_folder(os::PathString(dir.path().native()));
    const os::PathString chosen = os::join(base, not_unicode("caf", ".txt"));
    const os::PathString twin = os::join(base, P("caf\uFFFD.txt"));
    // Through the platform layer: std::filesystem cannot convert an unpaired surrogate.
    ASSERT_TRUE(os::real_fs().write_whole_file(twin, "the twin must stay as it is").ok());
    if (!os::real_fs().write_whole_file(chosen, "chosen").ok()) {
        // Windows stores such a name; Wine's names are UTF-8 on the Linux side and cannot hold it.
        GTEST_SKIP() << "this file system cannot store a name that is not valid Unicode";
    }
    auto chosen_id = os::real_fs().probe(chosen);
    auto twin_id = os::real_fs().probe(twin);
    ASSERT_TRUE(chosen_id.ok() && twin_id.ok());
    // Two successful writes do not prove two files: if the file system maps both names to one, the
    // second write replaced the first and there is no twin to protect.
    if (chosen_id->same_item(*twin_id)) {
        GTEST_SKIP() << "this file system stores both names as one (Wine writes an unpaired surrogate as U+FFFD)";
    }

    FakeInvocation me;
    PoolResult result = pool({chosen}, me.env(files_));
    ASSERT_EQ(result.role, PoolResult::Role::Leader);
    ASSERT_EQ(result.paths, std::vector<os::PathString>{chosen});
    const Plan plan = test::plan_on_disk(result.paths);
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].path, chosen);
    // The path alone could match while another file is meant, so the identity recorded in the plan
    // is compared with the one probed before pooling.
    EXPECT_TRUE(plan.entries[0].identity.same_item(*chosen_id));

    struct Quiet final : RunObserver {
    } quiet;
    // Deletes for real, through the same disk and file system objects that saw the two names as
    // separate items.
    const Outcome outcome = run_plan(plan.entries, plan.bytes, os::real_disk(), os::real_fs(), quiet);
    EXPECT_EQ(outcome.deleted, 1u);
    EXPECT_FALSE(os::real_fs().probe(chosen).ok());
    auto twin_bytes = os::real_fs().read_whole_file(twin);
    ASSERT_TRUE(twin_bytes.ok());
    EXPECT_EQ(*twin_bytes, "the twin must stay as it is");
}

TEST_F(Pooling, UnknownTempFolder) {
    files_.fail_temp = true;
    FakeInvocation me;
    PoolResult result = pool(Ps({"a"}), me.env(files_));
    EXPECT_EQ(result.role, PoolResult::Role::NoTempFolder);
    // The error of the file system is passed on in the result, so the caller can say why there is
    // no folder.
    EXPECT_EQ(result.error.message, "no temp");
}

TEST_F(Pooling, LeaderThatCannotListTheSpoolEndsWithoutAWindowAndKeepsTheLock) {
    // Every listing while waiting works (eight looks: at 0, 100, ... 700 ms); the final one fails.
    FakeInvocation me;
    // Eight listings pass and the ninth, which would collect the lists, fails. The role is then
    // Follower although this invocation took the lock. Its list stays beside the lock, so a later
    // invocation that finds the lock stale can still collect it.
    files_.listings_before_failure = 8;
    PoolResult result = pool(Ps({"a"}), me.env(files_));
    EXPECT_EQ(result.role, PoolResult::Role::Follower);
    EXPECT_EQ(spool_names(), (std::set<std::string>{"4242.lst", "leader.lock"}));
}

// Twenty invocations at once, each a thread with a process id of its own.
TEST_F(Pooling, TwentyAtOnceMakeOneLeaderWithAllPaths) {
    constexpr int COUNT = 20;
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates.
    std::vector<PoolResult> results(COUNT);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < COUNT; ++i) {
        threads.emplace_back([&, i] {
            const PoolEnvironment real = real_pool_environment();
            // files_ is shared by all the threads without a mutex. That works because no flag is
            // set: listings_before_failure stays at -1, so list_folder only reads it. The clocks
            // and the sleep are real here, so the test waits for real time.
            const PoolEnvironment env{files_, [i] { return std::uint32_t(50000 + i); }, real.system_time_now,
                                      real.monotonic_now_ns, real.sleep_ms};
            // A starting gate: each thread reports in and spins until all twenty have, so that the
            // calls to pool() overlap instead of running one after another.
            ready.fetch_add(1);
            while (ready.load() < COUNT) std::this_thread::yield();
            results[i] = pool({P("path" + std::to_string(i))}, env);
        });
    }
    for (auto& t : threads) t.join();
    int leaders = 0;
    std::vector<os::PathString> merged;
    for (const PoolResult& r : results) {
        if (r.role == PoolResult::Role::Leader) {
            ++leaders;
            merged = r.paths;
        } else {
            EXPECT_EQ(r.role, PoolResult::Role::Follower);
        }
    }
    ASSERT_EQ(leaders, 1);
    std::sort(merged.begin(), merged.end());
    std::vector<os::PathString> want;
    for (int i = 0; i < COUNT; ++i) want.push_back(P("path" + std::to_string(i)));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(merged, want);
    EXPECT_TRUE(spool_names().empty());
}

// Every invocation from the context menu has its own working folder: what a
// follower hands to the leader names the item in that folder, whatever folder
// the leader plans in. A fresh lock makes both invocations followers, so
// their list files stay for the test to read.
TEST(PoolingProgram, InvocationsFromTwoFoldersHandOverTheirOwnItems) {
    test::TempDir temp;
    const fs::path a = temp / "A", b = temp / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    // y exists in both folders on purpose. If the "y" given in B were resolved against A, it would
    // still name a real file, and only the comparison of paths at the end would show it.
    for (const fs::path& f : {a / "x", a / "y", b / "y", b / "z"}) test::write_file(f, test::utf8(f));
    const fs::path spool = temp / "quelm-spool";
    fs::create_directory(spool);
    fs::permissions(spool, fs::perms::owner_all, fs::perm_options::replace);
    // Just written, so far younger than the 20 s after which a lock is stale. The child processes
    // have to finish within that time to remain followers.
    test::write_file(spool / "leader.lock", "");

    struct Invocation {
        fs::path cwd;
        std::string arg;
    };
    std::vector<Invocation> invocations = {{a, "x"}, {b, "y"}};
    std::vector<fs::path> chosen = {a / "x", b / "y"};
#ifdef _WIN32
    // C:z names z in the current folder of drive C:, which is B for that invocation.
    invocations.push_back({b, test::utf8(b).substr(0, 2) + "z"});
    chosen.push_back(b / "z");
#endif
    const std::string temp_text = test::utf8(temp.path());
    for (const Invocation& inv : invocations) {
        test::ChildRun run;
        run.args = {"--gui", inv.arg};
        run.cwd = inv.cwd;
        // Sets the variables for the temporary folder of both platforms, so the child finds this
        // spool and not the user's own.
        run.env = {{"XDG_RUNTIME_DIR", temp_text}, {"TMPDIR", temp_text}, {"TMP", temp_text},
                   {"TEMP", temp_text},            {"QUELM_LANG", "en"}};
        const test::ChildResult r = test::run_program(test::quelmw_exe(), run);
        EXPECT_EQ(r.status, 0) << inv.arg << r.err;
        EXPECT_EQ(r.out + r.err, "") << inv.arg;
    }

    std::vector<os::PathString> handed;
    for (const auto& e : fs::directory_iterator(spool)) {
        if (e.path().extension() != ".lst") continue;
        auto listed = decode_list(test::read_file(e.path()));
        ASSERT_TRUE(listed);
        handed.insert(handed.end(), listed->begin(), listed->end());
    }
    ASSERT_EQ(handed.size(), invocations.size());
    for (const os::PathString& p : handed) EXPECT_TRUE(os::is_absolute(p)) << os::to_display(p);

    // The leader plans exactly the chosen items, and nothing else of either folder.
    std::vector<os::PathString> want;
    for (const fs::path& f : chosen) want.push_back(test::path_string(f));
    // Returns a set, because the order of handed depends on how the folder lists its files. A set
    // also hides duplicates, which is why the number of entries is checked separately.
    auto paths_of = [](const Plan& plan) {
        std::set<std::string> out;
        for (const PlanEntry& e : plan.entries) out.insert(os::to_utf8(e.path));
        return out;
    };
    const Plan planned = test::plan_on_disk(handed);
    EXPECT_TRUE(planned.skipped.empty());
    EXPECT_EQ(paths_of(planned), paths_of(test::plan_on_disk(want)));
    EXPECT_EQ(planned.entries.size(), chosen.size());
}

}  // namespace
}  // namespace quelm
