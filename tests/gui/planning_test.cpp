// A drop is planned off the window's thread: the window keeps drawing and
// answering meanwhile, Cancel returns to the drop area, and a plan that was
// given up never reaches the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "gui/texts.h"
#include "gui/window.h"
#include "plan/plan.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace t = gui_text;
using test::Headless;

// A planner the test holds: it reports the items the test says it found and
// ends when the test releases it (with the real plan of what was dropped) or
// when the window stops it.
struct HeldPlanner {
    std::mutex mutex;
    std::condition_variable changed;
    // The fields from here down are written on one thread and read on another, so each access
    // takes the mutex.
    std::uint64_t found = 0;
    bool released = false;
    int started = 0;
    // Counts the plannings that ended because the window stopped them, over the whole life of the
    // planner, so a test compares it with the value from before its own step.
    int saw_stop = 0;

    void set_found(std::uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        found = n;
        // Wakes the planner at once, but the copy into the watch happens on the planner's thread:
        // a test that needs the new count in the watch has to wait for it there.
        changed.notify_all();
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        // Stays set: a planning started after this runs straight through to its real plan unless a
        // test sets the flag back.
        released = true;
        changed.notify_all();
    }
    int stops() {
        std::lock_guard<std::mutex> lock(mutex);
        return saw_stop;
    }
};

// The returned function holds its own share of the state, so a planning thread can still lock the
// mutex whatever happens to the fixture's pointer.
std::function<Plan(const std::vector<os::PathString>&, PlanningWatch&)> held(std::shared_ptr<HeldPlanner> held) {
    return [held](const std::vector<os::PathString>& paths, PlanningWatch& watch) {
        std::unique_lock<std::mutex> lock(held->mutex);
        ++held->started;
        for (;;) {
            watch.items = held->found;
            // Looked at before the release flag: a planning that is both stopped and released
            // hands back an empty, stopped plan and never builds the real one.
            if (watch.stopping()) {
                ++held->saw_stop;
                Plan none;
                none.stopped = true;
                return none;
            }
            if (held->released) break;
            // The wait gives up the mutex so that the test can set a count or release. It is timed
            // because stopping the watch does not notify this condition variable; the loop has to
            // come round and look.
            held->changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        // Building the real plan may take a while, and the test must be able to call stops() or
        // set_found() meanwhile.
        lock.unlock();
        // The same watch goes on into the real planning, so a stop that comes after the release
        // still reaches it.
        return build_plan(PlanContext{os::real_fs(), os::protected_locations(), &watch}, paths);
    };
}

class PlanningInTheWindow : public ::testing::Test {
protected:
    PlanningInTheWindow() {
        app.start_planning = start_planning_thread;
        app.plan_paths = held(planner);
        // May be called from a planning thread, hence the mutex around the count.
        app.repaint = [this] {
            std::lock_guard<std::mutex> lock(repaint_mutex);
            ++repaints;
        };
        // From here the app's time stands still unless a test moves ui.clock, so redraw times and
        // the arming of the review do not depend on how fast the test runs.
        ui.use_clock(app);
    }
    ~PlanningInTheWindow() override {
        // Every planning thread ends before what it uses goes.
        planner->release();
        // Bounded, so that a thread that never ends fails the test instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (window_plannings_in_flight() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(window_plannings_in_flight());
    }

    os::PathString file(const char* name) {
        test::write_file(dir.path() / name, "secret");
        return test::path_string(dir.path() / name);
    }
    bool planning() const { return std::holds_alternative<screen::Planning>(app.screen); }
    bool reviewing() const { return std::holds_alternative<screen::Review>(app.screen); }
    bool on_drop() const { return std::holds_alternative<screen::Drop>(app.screen); }
    // Frames until the held planner's result is in, as the window's repaint would draw them.
    bool frames_until_not_planning() {
        // Measured on the real clock: the app's own does not move here, and a limit taken from it
        // would never pass.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (planning() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui.frame(app);
        }
        return !planning();
    }

    test::TempDir dir;
    std::shared_ptr<HeldPlanner> planner = std::make_shared<HeldPlanner>();
    // The mutex, the counter and ui stand before app so that they are destroyed after it: its
    // repaint and its clock refer to them.
    std::mutex repaint_mutex;
    int repaints = 0;
    Headless ui;
    test::RealApp app;
};

TEST_F(PlanningInTheWindow, TheWindowDrawsAndCountsWhilePlanningThenShowsTheReview) {
    ui.frame(app, {.dropped = {file("a.txt")}});
    ASSERT_TRUE(planning()) << "a planning that outlasts the grace shows its line";
    // The frames go on while the planner is busy, and the line follows its count.
    ui.frame(app);
    const std::uint64_t at_zero = Headless::last_digest();
    planner->set_found(1234);
    // Waits until the planner's thread has copied the count into the job, so that the next frame
    // is drawn with 1234 already there to be read.
    while (planning() && app.frame_state && std::get<screen::Planning>(app.screen).job->watch.items.load() != 1234)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ui.frame(app);
    // The app's clock has not moved since the first picture, so the line must still show the old
    // count although the job holds the new one.
    EXPECT_EQ(Headless::last_digest(), at_zero) << "the frames of one wake settle on one picture";
    ASSERT_TRUE(app.wake_at) << "the count moves without input: the window wakes itself";
    EXPECT_LE(*app.wake_at - app.now(), PLANNING_REDRAW);
    // Exactly the time asked for, not a moment later: the frame at wake_at itself must draw the
    // new count.
    ui.clock = *app.wake_at;
    ui.frame(app);
    EXPECT_NE(Headless::last_digest(), at_zero) << "the count is drawn as it moves";
    EXPECT_GT(ui.locate(app, "central", t::CANCEL.pick().data()).GetWidth(), 0);

    planner->release();
    ASSERT_TRUE(frames_until_not_planning());
    ASSERT_TRUE(reviewing());
    EXPECT_EQ(std::get<screen::Review>(app.screen).plan.entries.size(), 1u);
    std::lock_guard<std::mutex> lock(repaint_mutex);
    EXPECT_GE(repaints, 1) << "the end of planning asks for the frame that shows the review";
}

TEST_F(PlanningInTheWindow, CancelOrEscapeStopsPlanningAndItsPlanNeverShows) {
    for (const bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "Cancel");
        // Both rounds share one planner: the count goes from 0 to 1 for Cancel and from 1 to 2 for
        // Escape.
        const int stops_before = planner->stops();
        // Set beforehand so that the check below shows the message being cleared, not merely
        // absent.
        app.message = "left from an earlier drop";
        ui.frame(app, {.dropped = {file("a.txt")}});
        ASSERT_TRUE(planning());
        if (by_escape) {
            ui.frame(app, test::escapes(1));
        } else {
            ASSERT_TRUE(ui.click(app, "central", t::CANCEL.pick().data()));
        }
        EXPECT_TRUE(on_drop());
        EXPECT_FALSE(app.message) << "the drop area shows its plain hint";
        // The planner sees the stop and ends; what it hands back is never shown.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (planner->stops() == stops_before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(planner->stops(), stops_before + 1);
        // The planner has ended by now; these frames give its late result the chance to appear if
        // it were still taken up.
        ui.frame(app);
        ui.frame(app);
        EXPECT_TRUE(on_drop());
    }
}

TEST_F(PlanningInTheWindow, ANewDropReplacesThePlanningAndACloseStopsIt) {
    const os::PathString first = file("first.txt"), second = file("second.txt");
    ui.frame(app, {.dropped = {first}});
    ASSERT_TRUE(planning());
    // A handle of its own, because the next drop replaces the screen state that holds this one.
    const auto first_job = std::get<screen::Planning>(app.screen).job;
    ui.frame(app, {.dropped = {second}});
    ASSERT_TRUE(planning());
    EXPECT_TRUE(first_job->watch.stopping()) << "the first drop is given up";
    // Releases both plannings, but the first is already stopped and so returns an empty plan; only
    // the second builds one.
    planner->release();
    ASSERT_TRUE(frames_until_not_planning());
    ASSERT_TRUE(reviewing());
    const Plan& plan = std::get<screen::Review>(app.screen).plan;
    ASSERT_EQ(plan.selected.size(), 1u);
    EXPECT_EQ(path_key(plan.selected.front()), path_key(test::path_string(dir.path() / "second.txt")))
        << "never merged with the drop it replaced";

    {
        // Holds the next planning again; with the flag still set it could finish before the check
        // that it is on the screen.
        std::lock_guard<std::mutex> lock(planner->mutex);
        planner->released = false;
    }
    ui.frame(app, {.dropped = {first}});
    ASSERT_TRUE(planning());
    const auto job = std::get<screen::Planning>(app.screen).job;
    EXPECT_TRUE(request_close(app)) << "nothing is deleted while planning: the window closes at once";
    EXPECT_TRUE(job->watch.stopping());
}

// A key meant for the planning line's Cancel never acts on the review that
// replaces it, and that review arms only after it has been watched.
TEST_F(PlanningInTheWindow, FocusOnTheLinesCancelDoesNotCarryIntoTheReview) {
    ui.frame(app, {.dropped = {file("a.txt")}});
    ASSERT_TRUE(planning());
    ui.frame(app, test::tabs(1));
    ui.frame(app);
    planner->release();
    ASSERT_TRUE(frames_until_not_planning());
    ASSERT_TRUE(reviewing());
    // The clock has not moved since the review appeared. Had the focus carried over, either key
    // would leave the review, and the check below would see another screen.
    ui.frame(app, test::enters(1));
    ui.frame(app, test::spaces(1));
    EXPECT_TRUE(reviewing()) << "Enter or Space pressed Cancel of the review";
}

TEST(PlanningWatch, AStoppedPlanningPlansNothingAndCountsWhatItFound) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "tree");
    // Enough files that a stop at a count of 100 falls well inside the walk.
    for (int i = 0; i < 300; ++i) test::write_file(dir.path() / "tree" / ("f" + std::to_string(i)), "x");
    const os::PathString tree = test::path_string(dir.path() / "tree");

    PlanningWatch watch;
    const Plan whole = build_plan(PlanContext{os::real_fs(), os::protected_locations(), &watch}, {tree});
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.entries.size(), 301u);
    EXPECT_EQ(watch.items.load(), 301u) << "the target and each item found";

    // Stopped as the walk goes: not the part found so far, nothing at all.
    struct StopMidway final : os::ForwardingPlanningFs {
        StopMidway(os::PlanningFs& real, PlanningWatch& watch) : ForwardingPlanningFs(real), watch(watch) {}
        std::optional<os::ListError> list_folder(const os::PathString& folder,
                                                 const os::EntryCallback& on_entry) override {
            return ForwardingPlanningFs::list_folder(folder, [&](const os::PathString& name, auto probed) {
                // Looked at before each entry is handed on. The test relies on the count being
                // exactly 100 at one of these calls; if it jumped past, no stop would be set and
                // the plan would come back whole.
                if (watch.items.load() == 100) watch.stop = true;
                // The entry is still passed on and the walk's own answer returned, so only the
                // watch can tell the planning to stop.
                return on_entry(name, probed);
            });
        }
        PlanningWatch& watch;
    };
    // A fresh watch, as the first one already stands at 301.
    PlanningWatch stopping;
    StopMidway fs(os::real_fs(), stopping);
    const Plan stopped = build_plan(PlanContext{fs, os::protected_locations(), &stopping}, {tree});
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.entries.empty());
    EXPECT_TRUE(stopped.selected.empty());
    EXPECT_TRUE(stopped.skipped.empty()) << "a stop is no refusal";
    // Shows that the walk itself ended early, rather than running to its end and then throwing the
    // entries away.
    EXPECT_LT(stopping.items.load(), 301u);
}

}  // namespace
}  // namespace quelm
