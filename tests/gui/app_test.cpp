#include "gui/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "gui/bidi.h"
#include "gui/headless.h"
#include "gui/text_block.h"
#include "gui/texts.h"
#include "plan/media.h"
#include "plan/on_disk.h"
#include "lang/lang.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace t = gui_text;
using test::enters;
using test::escapes;
using test::Headless;
using test::tabs;

Outcome deleted_one() {
    Outcome outcome;
    outcome.deleted = 1;
    return outcome;
}

bool german() { return current_lang() == Lang::German; }

// A std::filesystem path as the program's native path string.

// Records repaint requests, from any thread, and lets a test wait for the next one.
struct RepaintLog {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    RepaintRequest request() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            changed.notify_all();
        };
    }
    int seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    // Waits for a request after the `after`-th; the limit only keeps a broken
    // worker from hanging the suite.
    bool wait_beyond(int after) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return count > after; });
    }
};

// A worker that never runs: the test publishes into the record itself.
struct HeldRun {
    std::shared_ptr<Progress> progress;
    Plan plan;
    int starts = 0;
    RunStarter starter() {
        return [this](Plan p, std::shared_ptr<Progress> record, RepaintRequest) {
            plan = std::move(p);
            progress = std::move(record);
            ++starts;
            return true;
        };
    }
};

class GuiAppTest : public ::testing::Test {
protected:
    GuiAppTest() {
        app.repaint = repaints.request();
        app.open_link = [this] { ++link_opened; };
        ui.use_clock(app);
    }
    void watch_review() { ui.watch_review(app); }
    std::filesystem::path file(std::string_view name, std::string_view content = "secret") {
        auto path = dir / name;
        test::write_file(path, content);
        return path;
    }
    bool on_drop() const { return std::holds_alternative<screen::Drop>(app.screen); }
    const Plan* review() const {
        auto* r = std::get_if<screen::Review>(&app.screen);
        return r ? &r->plan : nullptr;
    }

    test::TempDir dir;
    Headless ui;
    RepaintLog repaints;
    GuiApp app;
    int link_opened = 0;
};

TEST_F(GuiAppTest, DropReviewDeleteProgressResultDoneBackToDrop) {
    auto victim = file("victim.txt", "content to be overwritten");
    ui.frame(app);
    ASSERT_TRUE(on_drop());

    ui.frame(app, {.dropped = {test::path_string(victim)}});
    ASSERT_NE(review(), nullptr);
    EXPECT_EQ(review()->entries.size(), 1u);
    EXPECT_FALSE(app.message);
    watch_review();

    int before = repaints.seen();
    ASSERT_TRUE(ui.click(app, "central", t::DELETE_PERMANENTLY.pick().data()));
    ASSERT_TRUE(std::holds_alternative<screen::Deleting>(app.screen));

    // The worker wakes the window after each change; draw on each wake until
    // the result is taken over.
    while (std::holds_alternative<screen::Deleting>(app.screen)) {
        ASSERT_TRUE(repaints.wait_beyond(before)) << "the worker stopped asking for repaints";
        before = repaints.seen();
        ui.frame(app);
    }
    auto* done = std::get_if<screen::Done>(&app.screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->outcome.deleted, 1u);
    EXPECT_TRUE(done->outcome.failures.empty());
    EXPECT_FALSE(std::filesystem::exists(victim));

    ASSERT_TRUE(ui.click(app, "central", t::DONE.pick().data()));
    EXPECT_TRUE(on_drop());
    EXPECT_FALSE(app.message) << "the plain drop hint follows \"Done\"";
}

TEST_F(GuiAppTest, CancelAndEscapeLeaveTheReviewWithoutDeleting) {
    struct Case {
        const char* name;
        bool click_cancel;
        int escapes;
    };
    const Case cases[] = {{"cancel button", true, 0}, {"one Escape", false, 1}, {"three Escapes", false, 3}};
    auto kept = file("kept.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRun run;
        app.start_worker = run.starter();
        ui.frame(app, {.dropped = {test::path_string(kept)}});
        ASSERT_NE(review(), nullptr);
        if (c.click_cancel) {
            ASSERT_TRUE(ui.click(app, "central", t::CANCEL.pick().data()));
        } else {
            ui.frame(app, escapes(c.escapes));
        }
        EXPECT_TRUE(on_drop());
        EXPECT_FALSE(app.message);
        EXPECT_EQ(run.starts, 0);
        EXPECT_TRUE(std::filesystem::exists(kept));
    }
}

TEST_F(GuiAppTest, DeleteClickWinsOverEscapeInTheSameFrame) {
    HeldRun run;
    app.start_worker = run.starter();
    ui.frame(app, {.dropped = {test::path_string(file("a.txt"))}});
    watch_review();
    ImRect button = ui.locate(app, "central", t::DELETE_PERMANENTLY.pick().data());
    ASSERT_GT(button.GetWidth(), 0);
    ui.move_mouse(button.GetCenter());
    ui.frame(app);
    ImGui::GetIO().MouseDown[0] = true;
    ui.frame(app);
    ImGui::GetIO().MouseDown[0] = false;
    ui.frame(app, escapes(1));
    EXPECT_TRUE(std::holds_alternative<screen::Deleting>(app.screen));
    EXPECT_EQ(run.starts, 1);
    EXPECT_EQ(run.plan.entries.size(), 1u) << "the worker gets a copy of the plan";
}

// A worker that could not start: with the failures in the record the result
// shows them; with nothing in it the window gives up through the shell
// instead of ending the process, and nothing is deleted.
TEST_F(GuiAppTest, AWorkerThatCannotStartEndsTheWindowOrShowsItsFailures) {
    struct Case {
        const char* name;
        bool record_filled;
    };
    for (const Case& c : {Case{"failures recorded", true}, Case{"nothing recorded", false}}) {
        SCOPED_TRACE(c.name);
        app.fatal.reset();
        app.screen = screen::Drop{};
        auto kept = file("kept.txt");
        app.start_worker = [&](Plan plan, std::shared_ptr<Progress> record, RepaintRequest) {
            if (c.record_filled) {
                Outcome outcome;
                outcome.failures.push_back(Failure{plan.entries.front().path, Reason{}});
                std::lock_guard<std::mutex> lock(record->mutex);
                record->result = std::move(outcome);
            }
            return false;
        };
        ui.frame(app, {.dropped = {test::path_string(kept)}});
        watch_review();
        ASSERT_TRUE(ui.click(app, "central", t::DELETE_PERMANENTLY.pick().data()));
        ui.frame(app);
        EXPECT_TRUE(std::filesystem::exists(kept));
        if (c.record_filled) {
            EXPECT_FALSE(app.fatal);
            auto* done = std::get_if<screen::Done>(&app.screen);
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(done->outcome.failures.size(), 1u);
        } else {
            ASSERT_TRUE(app.fatal);
            EXPECT_FALSE(app.fatal->empty());
            EXPECT_FALSE(std::holds_alternative<screen::Deleting>(app.screen));
        }
    }
}

TEST_F(GuiAppTest, DropDuringRunIsRefusedWithALine) {
    HeldRun run;
    app.start_worker = run.starter();
    auto first = file("first.txt");
    auto second = file("second.txt");
    ui.frame(app, {.dropped = {test::path_string(first)}});
    watch_review();
    ASSERT_TRUE(ui.click(app, "central", t::DELETE_PERMANENTLY.pick().data()));
    ASSERT_TRUE(std::holds_alternative<screen::Deleting>(app.screen));

    ui.frame(app);
    const std::uint64_t without_line = Headless::last_digest();
    ui.frame(app, {.dropped = {test::path_string(second)}});
    auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    ASSERT_NE(deleting, nullptr);
    EXPECT_EQ(deleting->progress, run.progress);
    EXPECT_FALSE(app.message);
    EXPECT_TRUE(deleting->drop_refused);
    EXPECT_NE(Headless::last_digest(), without_line) << "the refusal is not on the screen";
    EXPECT_TRUE(Headless::drew_colour("central", IM_COL32(224, 144, 32, 255))) << "no orange line";

    Outcome outcome;
    outcome.deleted = 1;
    {
        std::lock_guard<std::mutex> lock(run.progress->mutex);
        run.progress->done = run.progress->total = 1;
        run.progress->result = outcome;
    }
    ui.frame(app);
    auto* done = std::get_if<screen::Done>(&app.screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->outcome.deleted, 1u);
    EXPECT_EQ(run.starts, 1);
    EXPECT_TRUE(std::filesystem::exists(second)) << "the dropped item was never planned or run";
}

TEST_F(GuiAppTest, DropOfOnlyRefusedItemsShowsNothingToDelete) {
    std::vector<os::PathString> missing = {test::path_string(dir / "gone-1"), test::path_string(dir / "gone-2")};
    Plan expected = test::plan_on_disk(missing);
    ASSERT_TRUE(expected.entries.empty());
    ASSERT_EQ(expected.skipped.size(), 2u);

    ui.frame(app, {.dropped = missing});
    EXPECT_TRUE(on_drop());
    ASSERT_TRUE(app.message);
    std::string want = german() ? "Nichts zu löschen." : "Nothing to delete.";
    for (const auto& item : expected.skipped) {
        EXPECT_FALSE(describe(item.reason).empty());
        want += "\n" + os::to_utf8(item.path) + ": " + describe(item.reason);
    }
    EXPECT_EQ(*app.message, want);

    // A later plan with entries clears the message again.
    ui.frame(app, {.dropped = {test::path_string(file("real.txt"))}});
    EXPECT_NE(review(), nullptr);
    EXPECT_FALSE(app.message);
}

// Names with control characters are planned as they are and shown escaped
// in the window's message of a drop that plans nothing. (ImGui ends its text
// log at the end of every window, so the review's lines cannot be read back here.)
TEST_F(GuiAppTest, NamesWithControlCharactersAreShownEscaped) {
    struct Name {
        std::string raw;
        std::string shown;
        bool windows_allows;  // Windows refuses the characters 1 to 31 in a name
    };
    const Name names[] = {
        {"esc\x1b[2K.txt", "esc\\x1b[2K.txt", false},
        {"lf\nforged line", "lf\\nforged line", false},
        {"del\x7f", "del\\x7f", true},
        {"c1\u009b2J", "c1\\u{009B}2J", true},
    };
    const bool windows = os::SEPARATOR == '\\';
    std::vector<os::PathString> dropped;
    std::vector<os::PathString> missing;
    for (const Name& name : names) {
        missing.push_back(test::path_string(dir / ("gone-" + name.raw)));
        if (windows && !name.windows_allows) continue;
        dropped.push_back(test::path_string(file("f-" + name.raw)));
    }
    dropped.push_back(missing.front());
    ui.frame(app, {.dropped = dropped});
    ASSERT_NE(review(), nullptr);
    EXPECT_EQ(review()->entries.size(), dropped.size() - 1);
    EXPECT_EQ(review()->skipped.size(), 1u);

    ui.frame(app, {.dropped = missing});
    ASSERT_TRUE(app.message);
    const std::string prefix = windows ? "\\\\?\\" : "";
    // The reasons as the planner gives them (Windows calls some of these names invalid).
    const Plan refused = test::plan_on_disk(missing);
    ASSERT_EQ(refused.skipped.size(), missing.size());
    std::string want = german() ? "Nichts zu löschen." : "Nothing to delete.";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        want += "\n" + prefix + test::utf8(dir / ("gone-" + names[i].shown)) + ": " +
                describe(refused.skipped[i].reason);
    }
    EXPECT_EQ(*app.message, want);
}

TEST_F(GuiAppTest, NewDropReplacesThePlanUnderReview) {
    auto a = file("a.txt");
    auto b = file("b.txt");
    ui.frame(app, {.dropped = {test::path_string(a)}});
    ui.frame(app, {.dropped = {test::path_string(b)}});
    ASSERT_NE(review(), nullptr);
    ASSERT_EQ(review()->entries.size(), 1u);
    EXPECT_EQ(std::filesystem::path(review()->entries[0].path).filename(), "b.txt");
}

TEST_F(GuiAppTest, SectionOpenStateIsKeptPerTitle) {
    auto one = file("one.txt");
    auto two = file("two.txt");
    ui.frame(app, {.dropped = {test::path_string(one)}});
    std::string title_one = format_text(t::SHOW_ALL.pick(), {"1"});
    auto open = [&](const std::string& title) {
        ImGuiWindow* central = Headless::window("central");
        return central->StateStorage.GetBool(central->GetID(title.c_str()), false);
    };
    EXPECT_FALSE(open(title_one)) << "closed at first";
    ASSERT_TRUE(ui.click(app, "central/review-list", title_one.c_str()));
    EXPECT_TRUE(open(title_one));

    ui.frame(app, escapes(1));
    ui.frame(app, {.dropped = {test::path_string(two)}});
    ui.frame(app);
    EXPECT_TRUE(open(title_one)) << "a plan with as many entries finds it open";

    ui.frame(app, {.dropped = {test::path_string(one), test::path_string(two)}});
    ui.frame(app);
    EXPECT_FALSE(open(format_text(t::SHOW_ALL.pick(), {"2"}))) << "another count finds it closed";
}

TEST_F(GuiAppTest, FooterLinkColourFollowsThePointerOneFrameLate) {
    constexpr ImU32 red = IM_COL32(208, 48, 48, 255);
    constexpr ImU32 white = IM_COL32(255, 255, 255, 255);
    ui.frame(app);
    ImRect link = ui.locate(app, "status", "##maker-link");
    ASSERT_GT(link.GetWidth(), 0);
    ui.move_mouse(ImVec2(200, 200));
    ui.frame(app);
    EXPECT_TRUE(Headless::drew_colour("status", white)) << "idle link is white on the dark theme";

    int before = repaints.seen();
    ui.move_mouse(link.GetCenter());
    ui.frame(app);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_FALSE(Headless::drew_colour("status", red)) << "not yet red in the frame the pointer arrives";
    EXPECT_TRUE(app.link_hovered);
    EXPECT_EQ(repaints.seen(), before + 1);
    ui.frame(app);
    EXPECT_TRUE(Headless::drew_colour("status", red));
    EXPECT_EQ(repaints.seen(), before + 1) << "no repaint while nothing changes";

    ui.move_mouse(ImVec2(200, 200));
    ui.frame(app);
    EXPECT_TRUE(Headless::drew_colour("status", red));
    EXPECT_FALSE(app.link_hovered);
    ui.frame(app);
    EXPECT_FALSE(Headless::drew_colour("status", red));
    EXPECT_EQ(repaints.seen(), before + 2);
}

TEST_F(GuiAppTest, EachLinkClickOpensTheMakerPageOnce) {
    ui.frame(app);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(ui.click(app, "status", "##maker-link"));
        EXPECT_EQ(link_opened, i);
        EXPECT_TRUE(on_drop());
    }
}

// Each case brings the window to where the next wake matters and returns what
// that wake does; the wake then draws frames as the shells do. The picture it
// leaves must be the one a later pointer nudge would show. Two frames per wake
// (the old policy) leave each of these stale, which the test checks too.
TEST(Settling, AWakeDrawsUntilThePictureIsCurrent) {
    struct Wake {
        FrameInput input;
        std::function<void(int frame)> after_frame = [](int) {};
    };
    struct Case {
        const char* name;
        std::function<Wake(Headless&, GuiApp&, HeldRun&, const std::filesystem::path&)> prepare;
        std::function<bool(const GuiApp&)> reached;
    };
    const Case cases[] = {
        {"the run ends while the first frame of a wake is drawn",
         [](Headless& ui, GuiApp& app, HeldRun& run, const std::filesystem::path& dir) {
             test::write_file(dir / "a.txt", "x");
             ui.frame(app, {.dropped = {test::path_string(dir / "a.txt")}});
             ui.watch_review(app);
             EXPECT_TRUE(ui.click(app, "central", t::DELETE_PERMANENTLY.pick().data()));
             EXPECT_EQ(run.starts, 1);
             ui.wake(app);
             // The worker's last wake-up is taken by this very wake, so no
             // further one follows.
             return Wake{{}, [&run](int frame) {
                             if (frame != 1) return;
                             std::lock_guard<std::mutex> lock(run.progress->mutex);
                             run.progress->done = run.progress->total = 1;
                             run.progress->result = deleted_one();
                         }};
         },
         [](const GuiApp& app) { return std::holds_alternative<screen::Done>(app.screen); }},
        {"a tap on \"Show all\": pressed and released before one frame",
         [](Headless& ui, GuiApp& app, HeldRun&, const std::filesystem::path& dir) {
             test::write_file(dir / "a.txt", "x");
             test::write_file(dir / "b.txt", "x");
             ui.frame(app, {.dropped = {test::path_string(dir / "a.txt"), test::path_string(dir / "b.txt")}});
             std::string title = format_text(t::SHOW_ALL.pick(), {"2"});
             ImRect header = ui.locate(app, "central/review-list", title.c_str());
             EXPECT_GT(header.GetWidth(), 0);
             ui.move_mouse(header.GetCenter());
             ui.wake(app);
             // As the GLFW backend reports a tap: down in the first frame, up after it.
             ImGui::GetIO().MouseDown[0] = true;
             return Wake{{}, [](int frame) {
                             if (frame == 1) ImGui::GetIO().MouseDown[0] = false;
                         }};
         },
         [](const GuiApp& app) {
             ImGuiWindow* list = Headless::window("central/review-list");
             std::string title = format_text(t::SHOW_ALL.pick(), {"2"});
             return std::holds_alternative<screen::Review>(app.screen) && list &&
                    Headless::window("central")->StateStorage.GetBool(Headless::window("central")->GetID(title.c_str()),
                                                                      false);
         }},
        {"a tap on \"Done\"",
         [](Headless& ui, GuiApp& app, HeldRun& run, const std::filesystem::path& dir) {
             test::write_file(dir / "a.txt", "x");
             ui.frame(app, {.dropped = {test::path_string(dir / "a.txt")}});
             ui.watch_review(app);
             EXPECT_TRUE(ui.click(app, "central", t::DELETE_PERMANENTLY.pick().data()));
             EXPECT_EQ(run.starts, 1);
             {
                 std::lock_guard<std::mutex> lock(run.progress->mutex);
                 run.progress->result = deleted_one();
             }
             ui.wake(app);
             ImRect done = ui.locate(app, "central", t::DONE.pick().data());
             EXPECT_GT(done.GetWidth(), 0);
             ui.move_mouse(done.GetCenter());
             ui.wake(app);
             ImGui::GetIO().MouseDown[0] = true;
             return Wake{{}, [](int frame) {
                             if (frame == 1) ImGui::GetIO().MouseDown[0] = false;
                         }};
         },
         [](const GuiApp& app) { return std::holds_alternative<screen::Drop>(app.screen); }},
    };
    for (const Case& c : cases) {
        for (int cap : {2, SETTLE_CAP}) {
            SCOPED_TRACE(testing::Message() << c.name << ", at most " << cap << " frames");
            test::TempDir dir;
            Headless ui;
            GuiApp app;
            ui.use_clock(app);
            HeldRun run;
            app.start_worker = run.starter();
            Wake wake = c.prepare(ui, app, run, dir.path());
            int drawn = ui.wake(app, wake.input, cap, wake.after_frame);
            EXPECT_TRUE(c.reached(app));
            std::uint64_t shown = Headless::last_digest();
            // A nudge of the pointer far from every item: the current picture.
            ImVec2 at = ImGui::GetIO().MousePos;
            ui.move_mouse(ImVec2(at.x + 1, at.y));
            ui.frame(app);
            ui.frame(app);
            ui.move_mouse(at);
            ui.frame(app);
            bool current = shown == Headless::last_digest();
            if (cap == 2) {
                EXPECT_FALSE(current) << "this case does not need more than two frames";
            } else {
                EXPECT_TRUE(current) << "the wake left a stale picture after " << drawn << " frames";
                EXPECT_LT(drawn, cap) << "the picture never settled";
            }
        }
    }
}

TEST(Settling, AnIdleWakeDrawsTwoFrames) {
    Headless ui;
    GuiApp app;
    ui.wake(app);
    EXPECT_EQ(ui.wake(app), 2);
    EXPECT_EQ(ui.wake(app), 2);
}

// After a deletion done with the keyboard, the next plan must not open with
// "Delete permanently" focused: one Space would delete it unconfirmed.
TEST_F(GuiAppTest, KeyboardFocusNeverCarriesIntoANewPlan) {
    struct Case {
        const char* name;
        bool run_first;  // delete the first plan by keyboard, then drop on the result view
    };
    const Case cases[] = {{"a drop on the result of a keyboard deletion", true},
                          {"a drop on a review whose delete button has focus", false}};
    auto delete_id = [] { return Headless::window("central")->GetID(t::DELETE_PERMANENTLY.pick().data()); };
    // Tab until "Delete permanently" has keyboard focus.
    auto keys_to_delete = [&] {
        for (int i = 0; i < 8 && GImGui->NavId != delete_id(); ++i) {
            ui.frame(app, tabs(1));
            ui.frame(app);
        }
        return GImGui->NavId == delete_id();
    };
    auto space = [&] {
        FrameInput input;
        input.space_presses = 1;
        ui.frame(app, input);
        ui.frame(app);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRun run;
        app.start_worker = run.starter();
        ui.wake(app, {.dropped = {test::path_string(file("first.txt"))}});
        watch_review();
        ASSERT_TRUE(keys_to_delete());
        if (c.run_first) {
            space();
            ASSERT_EQ(run.starts, 1);
            {
                std::lock_guard<std::mutex> lock(run.progress->mutex);
                run.progress->result = deleted_one();
            }
            ui.wake(app);
            ASSERT_TRUE(std::holds_alternative<screen::Done>(app.screen));
        }
        int starts = run.starts;
        ui.wake(app, {.dropped = {test::path_string(file("second.txt"))}});
        ASSERT_NE(review(), nullptr);
        EXPECT_EQ(GImGui->NavId, 0u) << "nothing focused";
        EXPECT_EQ(GImGui->ActiveId, 0u) << "nothing held";
        watch_review();
        for (int i = 0; i < 3; ++i) space();
        EXPECT_EQ(run.starts, starts) << "Space deleted the new plan unconfirmed";
        ASSERT_NE(review(), nullptr);

        // A fresh navigation still reaches the button.
        ASSERT_TRUE(keys_to_delete());
        space();
        EXPECT_EQ(run.starts, starts + 1);
        app.screen = screen::Drop{};
        ui.wake(app);
    }
}

// The hard-link warning is longer than the window is wide (German most of
// all): every one of its glyphs must be drawn, on as many lines as it takes.
TEST_F(GuiAppTest, HardLinkWarningWrapsInsteadOfBeingCutOff) {
    constexpr ImU32 orange = IM_COL32(224, 144, 32, 255);
    auto kept = file("kept.txt");
    std::filesystem::create_hard_link(kept, dir / "other-name.txt");
    HeldRun run;
    app.start_worker = run.starter();
    std::string warning = format_text(t::HARDLINKED.pick(), {"1"});
    std::size_t glyphs = 0;  // what is drawn: every character but spaces
    for (std::size_t i = 0; i < warning.size(); ++i)
        if ((warning[i] & 0xC0) != 0x80 && warning[i] != ' ') ++glyphs;
    for (float width : {560.0f, 420.0f}) {
        SCOPED_TRACE(testing::Message() << "window " << width << " wide");
        ImGui::GetIO().DisplaySize = ImVec2(width, 460);
        ui.wake(app, {.dropped = {test::path_string(kept)}});
        ASSERT_NE(review(), nullptr);
        ASSERT_EQ(review()->hardlinked, 1u);
        std::size_t vertices = 0;
        for (const ImDrawVert& v : Headless::window("central")->DrawList->VtxBuffer)
            if (v.col == orange) ++vertices;
        EXPECT_EQ(vertices, 4 * glyphs) << "each glyph is a quad of four vertices";
    }
}

// The real planning, but every volume is a copy-on-write one.
class CopyOnWriteEverywhere : public os::ForwardingPlanningFs {
public:
    CopyOnWriteEverywhere() : ForwardingPlanningFs(os::real_fs()) {}
    os::Medium medium(const os::PathString&) override {
        return {os::MediumKind::CopyOnWrite, "btrfs", test::path_string(std::filesystem::path("/vol"))};
    }
};

// Glyphs drawn for `text`: every character but spaces.
std::size_t glyphs_of(const std::string& text) {
    std::size_t glyphs = 0;
    for (char c : text)
        if ((c & 0xC0) != 0x80 && c != ' ') ++glyphs;
    return glyphs;
}

// The review tells the medium before the button, whole, however narrow the
// window; the result counts those entries apart and never calls them securely deleted.
TEST_F(GuiAppTest, MediumNoteInTheReviewAndItsEntriesApartInTheResult) {
    constexpr ImU32 orange = IM_COL32(224, 144, 32, 255);
    CopyOnWriteEverywhere planning;
    app.plan_paths = [&planning](const std::vector<os::PathString>& paths, PlanningWatch&) {
        return test::plan_on_disk(paths, planning);
    };
    HeldRun run;
    app.start_worker = run.starter();
    ImGui::GetIO().DisplaySize = ImVec2(420, 460);
    ui.wake(app, {.dropped = {test::path_string(file("a.txt"))}});
    ASSERT_NE(review(), nullptr);
    ASSERT_EQ(review()->media.size(), 1u);
    const std::string note = medium_note(review()->media[0]);
    std::size_t vertices = 0;
    for (const ImDrawVert& v : Headless::window("central")->DrawList->VtxBuffer)
        if (v.col == orange) ++vertices;
    EXPECT_EQ(vertices, 4 * glyphs_of(note)) << note;

    Outcome outcome;
    outcome.deleted = 1;
    outcome.old_content_may_remain = 1;
    app.screen = screen::Done{outcome, {}};
    ui.wake(app, {});
    const std::string apart = format_text(DELETED_OLD_CONTENT_MAY_REMAIN.pick(), {"1"});
    vertices = 0;
    for (const ImDrawVert& v : Headless::window("central")->DrawList->VtxBuffer)
        if (v.col == orange) ++vertices;
    EXPECT_EQ(vertices, 4 * glyphs_of(apart)) << "only the line that counts them apart, whole";
}

// A hard-linked name whose content stays under another name is counted
// apart, never among the securely deleted; a run of such names alone says no
// "securely deleted" at all. Each row: the outcome's counts and the lines
// the header must draw in the normal text colour, besides "Done".
TEST_F(GuiAppTest, HardLinksAreCountedApartInTheResult) {
    ImGui::GetIO().DisplaySize = ImVec2(900, 460);
    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
    struct Row {
        const char* name;
        std::uint64_t deleted;
        std::size_t hard_links;
        std::vector<std::string> header;
    };
    const Row rows[] = {
        {"hard links only", 2, 2, {format_text(HARD_LINKS_KEPT.pick(), {"2"})}},
        {"one of three",
         3,
         1,
         {std::string(t::ALL_DELETED_MARK) + format_text(SECURELY_DELETED.pick(), {"2"}),
          format_text(HARD_LINKS_KEPT.pick(), {"1"})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome outcome;
        outcome.deleted = row.deleted;
        for (std::size_t i = 0; i < row.hard_links; ++i)
            outcome.name_only.push_back(test::path_string(dir / ("linked" + std::to_string(i))));
        app.screen = screen::Done{outcome, {}};
        ui.wake(app);
        std::size_t expected = glyphs_of(t::DONE.pick().data());
        for (const std::string& line : row.header) expected += glyphs_of(line);
        std::size_t vertices = 0;
        for (const ImDrawVert& v : Headless::window("central")->DrawList->VtxBuffer)
            if (v.col == normal) ++vertices;
        EXPECT_EQ(vertices, 4 * expected) << "the header draws other lines than these";
        EXPECT_EQ(app.list_rows_drawn, static_cast<int>(row.hard_links)) << "one line per hard-linked name";
    }
}

// The result says per volume whether the journal was cleared: a plain line
// where it was, an orange one where the user can do something about it.
TEST_F(GuiAppTest, JournalNotesInTheResultList) {
    constexpr ImU32 orange = IM_COL32(224, 144, 32, 255);
    ImGui::GetIO().DisplaySize = ImVec2(900, 460);
    Outcome outcome = deleted_one();
    app.screen = screen::Done{outcome, {}};
    ui.wake(app);
    const int rows_without = app.list_rows_drawn;

    const JournalNote hint{JournalNote::Kind::NeedsRoot, test::path_string("/home"), {}};
    outcome.journals = {{JournalNote::Kind::Cleared, test::path_string("/srv"), {}}, hint};
    app.screen = screen::Done{outcome, {}};
    ui.wake(app);
    EXPECT_EQ(app.list_rows_drawn, rows_without + 2) << "one line per volume";
    std::size_t vertices = 0;
    for (const ImDrawVert& v : Headless::window("central/result-list")->DrawList->VtxBuffer)
        if (v.col == orange) ++vertices;
    EXPECT_EQ(vertices, 4 * glyphs_of(journal_line(hint))) << "only the hint is orange, whole";
    // A sentence is not a path: the blank before the volume's "/" is shown as a blank, not as its code point.
    const ImU32 dimmed = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    std::size_t dim = 0;
    for (const ImDrawVert& v : Headless::window("central/result-list")->DrawList->VtxBuffer)
        if (v.col == dimmed) ++dim;
    EXPECT_EQ(dim, 0u) << "part of a journal line was shown escaped";
    EXPECT_TRUE(ui.click(app, "central", t::DONE.pick().data()));
    EXPECT_TRUE(on_drop());
}

// A plan that exists only in memory: the review shows paths and never looks at the disk.
Plan plan_of(const std::vector<std::string>& names, std::size_t entries = 0) {
    Plan plan;
    for (const auto& name : names) {
        plan.selected.push_back(test::path_string(test::path_from_utf8(name)));
        plan.entries.push_back(PlanEntry{plan.selected.back(), {}, 0});
    }
    for (std::size_t i = 0; i < entries; ++i)
        plan.entries.push_back(PlanEntry{test::path_string(test::path_from_utf8(
                                             "/data/archive/" + std::to_string(i) + "/entry-" + std::to_string(i) + ".txt")),
                                         {}, 1});
    plan.files = plan.entries.size();
    return plan;
}

// 20,000 entries with "Show all" open: each frame draws the rows in view, and
// the list still scrolls over all of them.
TEST_F(GuiAppTest, LongListDrawsOnlyTheRowsInView) {
    app.screen = screen::Review{plan_of({"/data/archive"}, 20000), {}};
    ui.wake(app);
    std::string title = format_text(t::SHOW_ALL.pick(), {"20001"});
    ASSERT_TRUE(ui.click(app, "central/review-list", title.c_str()));
    ui.wake(app);
    ImGuiWindow* list = Headless::window("central/review-list");
    ASSERT_NE(list, nullptr);
    const float pitch = ImGui::GetFont()->FontSize;
    const int in_view = static_cast<int>(list->InnerRect.GetHeight() / pitch) + 2;
    EXPECT_GT(app.list_rows_drawn, 0);
    EXPECT_LE(app.list_rows_drawn, in_view) << "rows out of view were drawn";
    EXPECT_GT(list->ScrollMax.y, 20000 * pitch) << "the list is as tall as all its entries";

    // Scrolled to the middle and to the end: other rows, as few of them.
    std::uint64_t top = Headless::last_digest();
    for (float fraction : {0.5f, 1.0f}) {
        ImGui::SetScrollY(list, list->ScrollMax.y * fraction);
        ui.wake(app);
        EXPECT_GT(app.list_rows_drawn, 0);
        EXPECT_LE(app.list_rows_drawn, in_view);
        EXPECT_NE(Headless::last_digest(), top);
    }
}

// While its rows fit, a list's area is exactly as tall as what it draws: no
// empty band below them, and no scroll bar over rows that would fit. Names
// that wrap, refusals, the section of entries open and closed, and the
// result's lists, in a wide window and a narrow one.
TEST_F(GuiAppTest, ListAreasAreAsTallAsWhatTheyDraw) {
    const std::string long_name = "a folder with a rather long name/and in it a file with a long name as well.txt";
    std::filesystem::create_directories(dir / "a folder with a rather long name");
    const auto kept = file(long_name);
    const auto other = file("b.txt");
    const auto missing = dir / "a missing file with a long name, refused with its reason.txt";
    auto check = [&](const char* name) {
        ImGuiWindow* list = Headless::window(name);
        ASSERT_NE(list, nullptr) << name;
        EXPECT_FALSE(list->ScrollbarY) << name << ": the rows fit, yet a scroll bar is shown";
        EXPECT_EQ(list->Size.y, list->ContentSize.y) << name << ": the area is not as tall as its rows";
    };
    for (float width : {560.0f, 300.0f}) {
        SCOPED_TRACE(testing::Message() << "window " << width << " wide");
        ImGui::GetIO().DisplaySize = ImVec2(width, 460);
        for (bool refused : {false, true}) {
            SCOPED_TRACE(refused ? "with a refusal" : "without refusals");
            FrameInput drop{.dropped = {test::path_string(kept), test::path_string(other)}};
            if (refused) drop.dropped.push_back(test::path_string(missing));
            ui.wake(app, drop);
            ASSERT_NE(review(), nullptr);
            ASSERT_EQ(review()->skipped.size(), refused ? 1u : 0u);
            check("central/review-list");
            const std::string title = format_text(t::SHOW_ALL.pick(), {"2"});
            ASSERT_TRUE(ui.click(app, "central/review-list", title.c_str()));
            ui.wake(app);
            SCOPED_TRACE("section open");
            ASSERT_GT(app.list_rows_drawn, refused ? 5 : 4) << "the entries are not drawn";
            check("central/review-list");
            ASSERT_TRUE(ui.click(app, "central/review-list", title.c_str()));  // closed for the next plan
        }
        Outcome outcome = deleted_one();
        outcome.name_only = {test::path_string(kept), test::path_string(other)};
        outcome.gained_name = {test::path_string(kept)};
        app.screen = screen::Done{outcome, {}};
        ui.wake(app);
        check("central/result-list");
        app.screen = screen::Drop{};
    }

    // Rows that do not fit scroll in an area that stops above the buttons.
    app.screen = screen::Review{plan_of({"/data/archive"}, 200), {}};
    ui.wake(app);
    ASSERT_TRUE(ui.click(app, "central/review-list", format_text(t::SHOW_ALL.pick(), {"201"}).c_str()));
    ui.wake(app);
    ImGuiWindow* list = Headless::window("central/review-list");
    EXPECT_TRUE(list->ScrollbarY);
    EXPECT_LT(list->Size.y, list->ContentSize.y);
    EXPECT_LT(list->Pos.y + list->Size.y, ui.locate(app, "central", t::CANCEL.pick().data()).Min.y);
}

// Characters that no font of the window has (the test's atlas has only
// Latin-1) are drawn as their code points, dimmed: names that differ only in
// them look different.
TEST_F(GuiAppTest, CharactersWithoutAGlyphShowTheirCodePoint) {
    struct Case {
        const char* name;
        const char* code;  // what stands in the list instead of the character
    };
    const Case cases[] = {
        {"/data/report \U0001F600.txt", "U+1F600"},
        {"/data/report \U0001F389.txt", "U+1F389"},
        {"/data/report \u0915.txt", "U+0915"},
        {"/data/report \u05D0.txt", "U+05D0"},
    };
    const ImU32 dimmed = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    std::set<std::uint64_t> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.screen = screen::Review{plan_of({c.name}), {}};
        ui.wake(app);
        std::size_t dim_vertices = 0;
        for (const ImDrawVert& v : Headless::window("central/review-list")->DrawList->VtxBuffer)
            if (v.col == dimmed) ++dim_vertices;
        EXPECT_EQ(dim_vertices, 4 * std::string_view(c.code).size()) << "each glyph is a quad of four vertices";
        pictures.insert(Headless::last_digest());
    }
    EXPECT_EQ(pictures.size(), std::size(cases)) << "two names look the same";
    // What a system font may have is asked for; what the toolkit cannot hold is not.
    EXPECT_TRUE(app.glyph_wants.chars.count(0x0915));
    if (IM_UNICODE_CODEPOINT_MAX < 0x1F600) {
        EXPECT_FALSE(app.glyph_wants.chars.count(0x1F600));
    }
}

// A refusal of a long path: the message wraps at the outline and starts at
// its left, so every glyph of it is drawn inside the window, the heading first.
TEST_F(GuiAppTest, NothingToDeleteWrapsALongPathInsideTheWindow) {
    std::string folder(110, 'x');
    folder.replace(30, 1, " ");  // one blank: a row may break there or anywhere
    auto missing = dir / folder / "missing file.txt";
    for (float width : {560.0f, 420.0f}) {
        SCOPED_TRACE(testing::Message() << "window " << width << " wide");
        ImGui::GetIO().DisplaySize = ImVec2(width, 460);
        ui.wake(app, {.dropped = {test::path_string(missing)}});
        ASSERT_TRUE(app.message);
        ASSERT_GT(ImGui::CalcTextSize(app.message->c_str()).x, width) << "the message must be wider than the window";
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        std::size_t glyphs = 0;
        // The message is drawn line by line.
        std::string_view message = *app.message;
        for (std::size_t at = 0; at <= message.size();) {
            const std::size_t end = std::min(message.find('\n', at), message.size());
            for (char ch : shown_line(*ImGui::GetFont(), message.substr(at, end - at), text, nullptr).text)
                if ((ch & 0xC0) != 0x80 && ch != ' ') ++glyphs;
            at = end + 1;
        }
        std::size_t vertices = 0;
        float left = 1e9f, top = 1e9f;
        for (const ImDrawVert& v : Headless::window("central")->DrawList->VtxBuffer) {
            if (v.col != text) continue;
            ++vertices;
            left = std::min(left, v.pos.x);
            top = std::min(top, v.pos.y);
            EXPECT_LE(v.pos.x, width);
        }
        EXPECT_EQ(vertices, 4 * glyphs) << "glyphs were cut off";
        EXPECT_GE(left, 8.0f) << "the text starts left of the outline";
        EXPECT_GE(top, 8.0f);
    }
}

// Tab and Shift-Tab move between the controls as on the desktop; Enter acts
// on the focused one only. From a fresh review neither direction reaches
// "Delete permanently" before another control, and Enter alone does nothing.
TEST_F(GuiAppTest, TabAndEnterWorkTheReviewFromTheKeyboard) {
    auto kept = file("kept.txt");
    auto id_of = [](const char* window, const std::string& label) {
        return Headless::window(window)->GetID(label.c_str());
    };
    auto tab = [&](int steps) {
        ui.frame(app, tabs(steps));
        ui.frame(app);
        return GImGui->NavId;
    };
    struct Case {
        const char* name;
        int step;         // Tab (1) or Shift-Tab (-1), repeated until the target has focus
        bool to_delete;   // the target: "Delete permanently", else "Cancel"
    };
    const Case cases[] = {{"Tab to Cancel", 1, false},
                          {"Shift-Tab to Cancel", -1, false},
                          {"Tab to Delete", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRun run;
        app.start_worker = run.starter();
        ui.wake(app, {.dropped = {test::path_string(kept)}});
        ASSERT_NE(review(), nullptr);
        watch_review();
        const ImGuiID cancel = id_of("central", t::CANCEL.pick().data());
        const ImGuiID erase = id_of("central", t::DELETE_PERMANENTLY.pick().data());
        const ImGuiID target = c.to_delete ? erase : cancel;

        ui.frame(app, enters(1));
        ui.wake(app);
        EXPECT_NE(review(), nullptr) << "Enter with nothing focused acted";
        EXPECT_EQ(run.starts, 0);

        std::vector<ImGuiID> visited;
        for (int i = 0; i < 6 && (visited.empty() || visited.back() != target); ++i) visited.push_back(tab(c.step));
        ASSERT_EQ(visited.back(), target) << "never reached";
        EXPECT_NE(visited.front(), erase) << "the first key lands on Delete";
        if (!c.to_delete && c.step > 0) {
            EXPECT_EQ(std::count(visited.begin(), visited.end(), erase), 0) << "Delete comes after Cancel";
        }
        if (c.step > 0) {
            EXPECT_GE(visited.size(), 2u) << "\"Show all\" comes before the buttons";
        }

        ui.frame(app, enters(1));
        ui.wake(app);
        if (c.to_delete) {
            EXPECT_TRUE(std::holds_alternative<screen::Deleting>(app.screen));
            EXPECT_EQ(run.starts, 1);
        } else {
            EXPECT_TRUE(on_drop()) << "Enter on Cancel did not cancel";
            EXPECT_EQ(run.starts, 0);
        }
        EXPECT_TRUE(std::filesystem::exists(kept));
        app.screen = screen::Drop{};
        ui.wake(app);
    }
}

// Enter on the focused "Show all" opens it, as a click does.
TEST_F(GuiAppTest, EnterOpensTheFocusedSection) {
    ui.wake(app, {.dropped = {test::path_string(file("a.txt"))}});
    std::string title = format_text(t::SHOW_ALL.pick(), {"1"});
    ui.frame(app, tabs(1));
    ui.frame(app);
    ASSERT_EQ(GImGui->NavId, Headless::window("central/review-list")->GetID(title.c_str()));
    ui.frame(app, enters(1));
    ui.wake(app);
    ImGuiWindow* central = Headless::window("central");
    EXPECT_TRUE(central->StateStorage.GetBool(central->GetID(title.c_str()), false));
    EXPECT_NE(review(), nullptr);
}

// Right-to-left names read as in a file manager: in a left-to-right path,
// each Hebrew run is reversed and the rest stays where it is.
TEST(VisualOrder, RightToLeftRunsReadAsInAFileManager) {
    struct Case {
        std::u32string logical, visual;
    };
    const Case cases[] = {
        {U"/data/report.txt", U"/data/report.txt"},
        {U"/data/\u05DE\u05E1\u05DE\u05DA.txt", U"/data/\u05DA\u05DE\u05E1\u05DE.txt"},
        {U"/data/\u05D0\u05D1 \u05D2\u05D3/x", U"/data/\u05D3\u05D2 \u05D1\u05D0/x"},
        // A slash between two Hebrew names is part of their run, as the
        // bidirectional algorithm has it: the two names trade places too.
        {U"/\u05D0\u05D1/\u05D2\u05D3", U"/\u05D3\u05D2/\u05D1\u05D0"},
        {U"/data/report \U0001F600 \u05D0\u05D1.txt", U"/data/report \U0001F600 \u05D1\u05D0.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logical.size() << " code points");
        EXPECT_TRUE(visual_order(c.logical) == c.visual);
    }
}

TEST(ProgressFraction, EdgeCases) {
    struct Case {
        std::uint64_t done, total, bytes_done, bytes_total;
        float fraction;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0f, "0%"},          // before the worker published its totals
        {3, 4, 0, 0, 0.75f, "75%"},        // only empty files: by entries
        {1, 1, 150, 100, 1.0f, "100%"},    // files grew after planning: clamped
        {0, 4, 1, 3, 1.0f / 3.0f, "33%"},  // by bytes, truncated
        {4, 4, 50, 200, 0.25f, "25%"},     // bytes rule even when all entries are done
        {7, 5, 0, 0, 1.0f, "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total << " " << c.bytes_done << "/" << c.bytes_total);
        float f = progress_fraction(c.done, c.total, c.bytes_done, c.bytes_total);
        EXPECT_FLOAT_EQ(f, c.fraction);
        EXPECT_EQ(percent_text(f), c.text);
    }
}

TEST(MakerAddress, IsAPlainHomePage) {
    std::string_view address = MAKER_ADDRESS;
    ASSERT_EQ(address.substr(0, 8), "https://");
    EXPECT_EQ(address.find('/', 8), std::string_view::npos) << "no path";
}

}  // namespace
}  // namespace quelm
