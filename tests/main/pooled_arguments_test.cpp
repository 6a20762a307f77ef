// The arguments of a window invocation as the leader gets them, and the
// first screen the window then shows: a spelling that names no item of its
// own is refused as the console refuses it, never planned as the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/real_app.h"
#include "lang/reason.h"
#include "main/pool.h"
#include "os/utf8.h"
#include "plan/on_disk.h"
#include "plan/plan.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// The working folder belongs to the whole process, so it has to be put back even when an assertion
// leaves the test early. Declared after the TempDir, an object of this type is destroyed first,
// and the process has left the folder before the TempDir's destructor runs.
struct InFolder {
    explicit InFolder(const fs::path& to) : saved(fs::current_path()) { fs::current_path(to); }
    ~InFolder() { fs::current_path(saved); }
    fs::path saved;
};

TEST(PooledArguments, OnlyConcreteNamesAreMadeAbsoluteAndNoneNamesTheWorkingFolder) {
    test::TempDir dir;
    const fs::path inner = dir / "inner";
    fs::create_directories(inner / "sub");
    test::write_file(inner / "p.txt", "keep");
    test::write_file(inner / "sub" / "q.txt", "keep");
    InFolder cwd(inner);

    // Refused: the message gives the reason NotConcrete. Missing: a message with some other
    // reason. Plans: the review screen opens with one selected path.
    enum class Screen { Refused, Missing, Plans };
    struct Row {
        std::string arg;
        Screen screen;
        fs::path planned;  // Plans: the one selected path
    };
    // "sub/.." leads back to the working folder although sub exists. Made absolute before pooling,
    // it would look like an ordinary folder and could be planned, so such spellings have to reach
    // the leader unchanged.
    std::vector<Row> rows = {
        {"", Screen::Refused, {}},
        {".", Screen::Refused, {}},
        {"..", Screen::Refused, {}},
        {"sub/..", Screen::Refused, {}},
        {"./", Screen::Refused, {}},
        {"p.txt", Screen::Plans, inner / "p.txt"},
        {"sub/q.txt", Screen::Plans, inner / "sub" / "q.txt"},
        {test::utf8(inner / "p.txt"), Screen::Plans, inner / "p.txt"},
    };
#ifdef _WIN32
    // The first two characters, such as "C:". On Windows a drive without a slash means the current
    // folder on that drive, which is inner here.
    const std::string drive = test::utf8(inner).substr(0, 2);
    rows.push_back({"Z:", Screen::Refused, {}});
    rows.push_back({drive, Screen::Refused, {}});
    rows.push_back({drive + ".", Screen::Refused, {}});
    rows.push_back({drive + "\\", Screen::Refused, {}});
    rows.push_back({"sub\\..", Screen::Refused, {}});
#else
    // Here these are names like any other; none exists.
    rows.push_back({"Z:", Screen::Missing, {}});
    rows.push_back({"C:.", Screen::Missing, {}});
    rows.push_back({"/", Screen::Refused, {}});
#endif
    const std::string not_concrete = describe(Reason::of(ReasonKind::NotConcrete));

    for (const Row& row : rows) {
        SCOPED_TRACE("argument \"" + row.arg + "\"");
        const os::PathString arg = os::from_utf8(row.arg);
        const auto pooled = paths_for_pooling(os::real_fs(), {arg});
        ASSERT_TRUE(pooled);
        ASSERT_EQ(pooled->size(), 1u);
        if (row.screen == Screen::Refused) {
            EXPECT_EQ(pooled->front(), arg) << "carried as given";
        }

        test::RealApp app;
        load_paths(app, *pooled);
        const auto* review = std::get_if<screen::Review>(&app.screen);
        // Checked for each row that opens a review, whatever screen it expects, since planning the
        // working folder would be the worst outcome.
        if (review) {
            for (const PlanEntry& entry : review->plan.entries) {
                EXPECT_NE(path_key(entry.path), path_key(test::path_string(inner))) << "the working folder is planned";
            }
        }
        switch (row.screen) {
            case Screen::Refused:
                ASSERT_EQ(review, nullptr);
                ASSERT_TRUE(app.message);
                EXPECT_NE(app.message->find(not_concrete), std::string::npos) << *app.message;
                // The refused path stands on a line of its own, as given: for ".." the message
                // holds a line feed, then "..: " and the reason. For the empty argument the line
                // starts with the colon.
                EXPECT_NE(app.message->find("\n" + os::to_display(arg) + ": " + not_concrete), std::string::npos)
                    << *app.message;
                break;
            case Screen::Missing:
                ASSERT_EQ(review, nullptr);
                ASSERT_TRUE(app.message);
                // A name that merely does not exist must not be reported as a spelling that names
                // nothing of its own.
                EXPECT_EQ(app.message->find(not_concrete), std::string::npos) << *app.message;
                break;
            case Screen::Plans:
                ASSERT_NE(review, nullptr) << app.message.value_or("");
                ASSERT_EQ(review->plan.selected.size(), 1u);
                // Compared by path_key rather than as raw strings, like the check against the
                // working folder above.
                EXPECT_EQ(path_key(review->plan.selected.front()), path_key(test::path_string(row.planned)));
                EXPECT_EQ(review->plan.entries.size(), 1u);
                break;
        }
    }
    // Loading and planning must leave the disk alone; nothing here has confirmed a deletion.
    EXPECT_TRUE(fs::exists(inner / "p.txt"));
}

// The console and the window decide alike: what the leader is handed is
// refused for the reason the console gives for the spelling itself.
TEST(PooledArguments, TheWindowRefusesWhatTheConsoleRefuses) {
    test::TempDir dir;
    fs::create_directories(dir / "inner");
    InFolder cwd(dir / "inner");
    // The working folder is inner itself and contains no further inner, yet "inner/.." is still
    // expected to give NotConcrete and not a reason about a missing item.
    for (const char* arg : {"", ".", "..", "inner/..", "./.."}) {
        SCOPED_TRACE(std::string("argument \"") + arg + "\"");
        const os::PathString given = os::from_utf8(arg);
        // The console side plans the spelling directly. The window side below first sends it
        // through paths_for_pooling, so a difference between the two results would come from that
        // step.
        const Plan console = test::plan_on_disk({given});
        ASSERT_EQ(console.skipped.size(), 1u);
        EXPECT_EQ(console.skipped.front().reason.kind, ReasonKind::NotConcrete);
        const auto pooled = paths_for_pooling(os::real_fs(), {given});
        ASSERT_TRUE(pooled);
        const Plan window = test::plan_on_disk(*pooled);
        ASSERT_EQ(window.skipped.size(), 1u);
        EXPECT_EQ(window.skipped.front().reason.kind, ReasonKind::NotConcrete);
        EXPECT_TRUE(window.entries.empty());
    }
}

}  // namespace
}  // namespace quelm
