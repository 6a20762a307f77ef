// Only a deliberate press on a review that was seen starts a deletion: key and
// pointer sequences on a fresh review, each batched as a stalled process
// receives them, and each row's verdict: deleted or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "gui/texts.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace t = gui_text;
using test::Headless;
using Kind = InputEvent::Kind;
using namespace std::chrono_literals;

InputEvent key(Kind kind) { return InputEvent{kind, 0, 0.0f, 0.0f, {}}; }
InputEvent button(Kind kind, ImVec2 at) { return InputEvent{kind, 0, at.x, at.y, {}}; }
InputEvent drop(const std::filesystem::path& path) {
    return InputEvent{Kind::Drop, 0, 0.0f, 0.0f, {test::path_string(path)}};
}

class ConfirmTest : public ::testing::Test {
public:
    ConfirmTest() {
        ui.use_clock(app);
        app.open_link = [] {};
        app.start_worker = [this](Plan plan, std::shared_ptr<Progress>, RepaintRequest) {
            started.push_back(std::move(plan));
            return true;
        };
        test::write_file(dir / "a.txt", "a");
        test::write_file(dir / "b.txt", "b");
        // Where "Delete permanently" and Cancel sit, found on a review of the
        // same layout that is then replaced by a fresh one.
        ui.frame(app, {.dropped = {test::path_string(dir / "a.txt")}});
        delete_at = ui.locate(app, "central", t::DELETE_PERMANENTLY.pick().data()).GetCenter();
        cancel_at = ui.locate(app, "central", t::CANCEL.pick().data()).GetCenter();
        ui.move_mouse(ImVec2(1, 1));
        fresh_review();
    }
    void fresh_review() {
        FrameInput input;
        input.dropped = {test::path_string(dir / "a.txt")};
        input.focused = focused;
        ui.frame(app, input);
        input.dropped.clear();
        ui.frame(app, input);
    }
    // The events arrive while the process is stalled and are handled after
    // it; they happened a moment after what was last drawn, unless a row
    // stamped them itself.
    void batch(std::vector<InputEvent> events) {
        ui.clock += 1ms;
        InputQueue queue;
        for (auto& event : events) {
            if (event.at == std::chrono::steady_clock::time_point{}) event.at = ui.clock;
            queue.push(std::move(event));
        }
        ui.frames(app, queue, focused);
        ui.frame(app);
    }
    void wait(std::chrono::milliseconds time) {
        ui.clock += time;
        FrameInput input;
        input.focused = focused;
        ui.frame(app, input);
    }
    std::vector<InputEvent> click(ImVec2 at) { return {button(Kind::ButtonDown, at), button(Kind::ButtonUp, at)}; }
    std::vector<InputEvent> keys(std::initializer_list<Kind> kinds) {
        std::vector<InputEvent> out;
        for (Kind kind : kinds) out.push_back(key(kind));
        return out;
    }
    bool on_review() const { return std::holds_alternative<screen::Review>(app.screen); }

    test::TempDir dir;
    Headless ui;
    test::RealApp app;
    std::vector<Plan> started;
    ImVec2 delete_at, cancel_at;
    bool focused = true;
};

TEST_F(ConfirmTest, NoSingleKeyFromAFreshReviewFocusesOrPressesDelete) {
    ASSERT_GT(delete_at.x, 0);
    // Keys that ImGui's own navigation takes, held as the backends hold them.
    const ImGuiKey imgui_keys[] = {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow,
                                   ImGuiKey_Home,      ImGuiKey_End,        ImGuiKey_PageUp,  ImGuiKey_PageDown,
                                   ImGuiKey_Space,     ImGuiKey_Enter,      ImGuiKey_KeyPadEnter};
    const Kind queued[] = {Kind::Tab, Kind::BackTab, Kind::Enter, Kind::Space};
    const ImGuiID delete_id = Headless::window("central")->GetID(t::DELETE_PERMANENTLY.pick().data());
    for (bool armed : {false, true}) {
        for (ImGuiKey k : imgui_keys) {
            SCOPED_TRACE(testing::Message() << "ImGui key " << k << (armed ? ", armed" : ""));
            fresh_review();
            if (armed) wait(ARM_DELAY);
            ImGui::FocusWindow(Headless::window("central"));
            ui.press(app, k);
            EXPECT_NE(GImGui->NavId, delete_id) << "the key focused Delete";
            // Then Enter or Space, as the user would to press what has the focus.
            batch(keys({Kind::Enter}));
            ui.press(app, ImGuiKey_Space);
            batch(keys({Kind::Space}));
            EXPECT_TRUE(started.empty()) << "deleted";
        }
        // Arrow paths as long as the window is tall and wide, then Space.
        for (ImGuiKey first : {ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_End, ImGuiKey_PageDown}) {
            SCOPED_TRACE(testing::Message() << "paths starting with ImGui key " << first << (armed ? ", armed" : ""));
            fresh_review();
            if (armed) wait(ARM_DELAY);
            // As a window that just opened: its main panel has the focus.
            ImGui::FocusWindow(Headless::window("central"));
            for (int i = 0; i < 4; ++i) ui.press(app, first);
            for (ImGuiKey k : {ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_RightArrow}) {
                ui.press(app, k);
                EXPECT_NE(GImGui->NavId, delete_id) << "the keys focused Delete";
            }
            ui.press(app, ImGuiKey_Space);
            EXPECT_TRUE(started.empty()) << "deleted";
        }
        for (Kind k : queued) {
            SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(k) << (armed ? ", armed" : ""));
            fresh_review();
            if (armed) wait(ARM_DELAY);
            ImGui::FocusWindow(Headless::window("central"));
            batch(keys({k}));
            EXPECT_NE(GImGui->NavId, delete_id) << "the key focused Delete";
            batch(keys({Kind::Enter}));
            EXPECT_TRUE(started.empty()) << "deleted";
            if (!on_review()) fresh_review();  // Enter on what the key focused may have acted
        }
    }
}

// Every keyboard path passes "Show all" and Cancel before Delete: from a
// fresh, armed review, the number of Tab or Shift-Tab presses before Delete
// has the focus, and which controls had it before.
TEST_F(ConfirmTest, EveryKeyboardPathReachesShowAllAndCancelFirst) {
    ImGuiWindow* central = Headless::window("central");
    const ImGuiID delete_id = central->GetID(t::DELETE_PERMANENTLY.pick().data());
    const ImGuiID cancel_id = central->GetID(t::CANCEL.pick().data());
    const ImGuiID show_all_id =
        Headless::window("central/review-list")->GetID(format_text(t::SHOW_ALL.pick(), {"1"}).c_str());
    for (Kind step : {Kind::Tab, Kind::BackTab}) {
        SCOPED_TRACE(step == Kind::Tab ? "Tab" : "Shift-Tab");
        fresh_review();
        wait(ARM_DELAY);
        std::vector<ImGuiID> seen;
        for (int i = 0; i < 12 && GImGui->NavId != delete_id; ++i) {
            batch(keys({step}));
            seen.push_back(GImGui->NavId);
        }
        ASSERT_EQ(seen.back(), delete_id) << "Delete is never reached";
        EXPECT_NE(std::find(seen.begin(), seen.end(), show_all_id), seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), cancel_id), seen.end());
        EXPECT_TRUE(started.empty());
    }
}

struct Row {
    const char* name;
    std::function<void(ConfirmTest&)> act;
    bool deletes;
};

class ConfirmRows : public ConfirmTest {
public:
    void run_rows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            started.clear();
            focused = true;
            fresh_review();
            row.act(*this);
            EXPECT_EQ(!started.empty(), row.deletes) << (row.deletes ? "not deleted" : "deleted");
            if (!started.empty()) {
                EXPECT_EQ(started.size(), 1u);
                EXPECT_EQ(path_key(started.front().selected.front()), path_key(test::path_string(dir / expected_file)));
            }
            app.screen = screen::Drop{};
            expected_file = "a.txt";
            ui.move_mouse(ImVec2(1, 1));
            ui.frame(app);
        }
    }
    std::string expected_file = "a.txt";
};

TEST_F(ConfirmRows, KeyAndPointerSequencesOnAFreshReview) {
    auto tab_to_delete = [](ConfirmTest& t) {
        t.wait(ARM_DELAY);
        t.batch(t.keys({Kind::Tab}));
        t.batch(t.keys({Kind::Tab}));
        t.batch(t.keys({Kind::Tab}));
    };
    const std::vector<Row> rows = {
        {"Tab x3 then Enter, one key at a time, after a second: the deliberate press", [&](ConfirmTest& t) {
             tab_to_delete(t);
             t.batch(t.keys({Kind::Enter}));
         },
         true},
        {"Tab x3, then Shift-Tab and Enter in one batch", [&](ConfirmTest& t) {
             tab_to_delete(t);
             t.batch(t.keys({Kind::BackTab, Kind::Enter}));
             EXPECT_TRUE(std::holds_alternative<screen::Drop>(t.app.screen)) << "Enter went to Cancel";
         },
         false},
        {"Tab x3, Shift-Tab, Enter all in one batch", [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.batch(t.keys({Kind::Tab, Kind::Tab, Kind::Tab, Kind::BackTab, Kind::Enter}));
             EXPECT_TRUE(std::holds_alternative<screen::Drop>(t.app.screen)) << "Enter went to Cancel";
         },
         false},
        {"Tab x3 in one batch with Space", [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.batch(t.keys({Kind::Tab, Kind::Tab, Kind::Tab, Kind::Space}));
         },
         true},
        {"Delete focused, then a drop and Space in one batch", [&](ConfirmTest& t) {
             tab_to_delete(t);
             std::vector<InputEvent> events;
             events.push_back(drop(t.dir / "b.txt"));
             events.push_back(key(Kind::Space));
             t.batch(std::move(events));
         },
         false},
        {"Delete focused, then a drop, Space, Enter, a click on Delete in one batch", [&](ConfirmTest& t) {
             tab_to_delete(t);
             std::vector<InputEvent> events;
             events.push_back(drop(t.dir / "b.txt"));
             for (Kind k : {Kind::Space, Kind::Enter}) events.push_back(key(k));
             for (auto& e : t.click(t.delete_at)) events.push_back(e);
             t.batch(std::move(events));
         },
         false},
        {"a pointer press on Delete, a drop, then the release", [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.batch({button(Kind::ButtonDown, t.delete_at)});
             t.batch({drop(t.dir / "b.txt")});
             t.wait(ARM_DELAY);
             t.batch({button(Kind::ButtonUp, t.delete_at)});
         },
         false},
        {"a click on Delete within 1 s of the review appearing", [&](ConfirmTest& t) {
             t.wait(900ms);
             t.batch(t.click(t.delete_at));
             t.wait(900ms);
         },
         false},
        {"a click on Delete as the review appears, the pointer resting there", [&](ConfirmTest& t) {
             t.ui.move_mouse(t.delete_at);
             t.ui.frame(t.app);
             t.batch(t.click(t.delete_at));
             t.wait(ARM_DELAY);
             t.wait(ARM_DELAY);
         },
         false},
        {"the pointer pressed on Delete before it arms, released after", [&](ConfirmTest& t) {
             t.ui.move_mouse(t.delete_at);
             t.batch({button(Kind::ButtonDown, t.delete_at)});
             t.wait(ARM_DELAY);
             t.wait(ARM_DELAY);
             t.batch({button(Kind::ButtonUp, t.delete_at)});
         },
         false},
        {"a click on Delete after a second, the window never focused", [&](ConfirmTest& t) {
             t.focused = false;
             t.fresh_review();
             t.wait(ARM_DELAY);
             t.wait(ARM_DELAY);
             t.batch(t.click(t.delete_at));
         },
         false},
        {"a click on Delete a second after the window got the focus", [&](ConfirmTest& t) {
             t.focused = false;
             t.fresh_review();
             t.wait(ARM_DELAY);
             t.focused = true;
             t.wait(0ms);  // the focus arrives
             t.wait(ARM_DELAY);
             t.batch(t.click(t.delete_at));
         },
         true},
        {"a click handled in the very frame Delete arms", [&](ConfirmTest& t) {
             t.ui.clock += ARM_DELAY;  // no frame drew it armed before the click
             t.batch(t.click(t.delete_at));
         },
         false},
        {"a click on Cancel, then the pointer on Delete, handled together", [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.ui.move_mouse(t.delete_at);  // where the pointer is once the process runs again
             t.batch(t.click(t.cancel_at));
             EXPECT_TRUE(std::holds_alternative<screen::Drop>(t.app.screen)) << "the click went to Cancel";
         },
         false},
        {"a click on Delete a second after the review appeared", [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.batch(t.click(t.delete_at));
         },
         true},
        {"a new review dropped after a second: its own second starts", [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.batch({drop(t.dir / "b.txt")});
             t.wait(500ms);
             t.batch(t.click(t.delete_at));
         },
         false},
    };
    run_rows(rows);
}

// The process stalls (swapping, load) while the review is up and Delete dim;
// meanwhile the user presses. The events are stamped when they happened
// (Win32) or when the shell received them after the stall (GLFW), both
// before the armed Delete is presented: none counts. The control rows give
// the same input once Delete has been on the screen armed.
TEST_F(ConfirmRows, InputFromBeforeTheArmedFrameWasPresentedNeverCounts) {
    using std::chrono::steady_clock;
    // A stall of 1.5 s; the input happened `when` into it.
    auto stalled = [](ConfirmTest& t, std::vector<InputEvent> events, std::chrono::milliseconds when) {
        const steady_clock::time_point start = t.ui.clock;
        t.ui.clock += 1500ms;
        for (InputEvent& e : events) e.at = start + when;
        InputQueue queue;
        for (auto& event : events) queue.push(std::move(event));
        t.ui.frames(t.app, queue, t.focused);
        t.ui.frame(t.app);
    };
    auto double_click = [](ConfirmTest& t) {
        std::vector<InputEvent> events = t.click(t.delete_at);
        for (const InputEvent& e : t.click(t.delete_at)) events.push_back(e);
        return events;
    };
    auto tabs_and_enter = [](ConfirmTest& t) { return t.keys({Kind::Tab, Kind::Tab, Kind::Tab, Kind::Enter}); };
    const std::vector<Row> rows = {
        {"a double-click on the dim Delete during a stall, stamped as it happened",
         [&](ConfirmTest& t) { stalled(t, double_click(t), 500ms); }, false},
        {"a double-click on the dim Delete during a stall, stamped as received after it",
         [&](ConfirmTest& t) { stalled(t, double_click(t), 1500ms); }, false},
        {"Tab x3 and Enter on the dim review during a stall, stamped as they happened",
         [&](ConfirmTest& t) { stalled(t, tabs_and_enter(t), 500ms); }, false},
        {"Tab x3 and Enter on the dim review during a stall, stamped as received after it",
         [&](ConfirmTest& t) { stalled(t, tabs_and_enter(t), 1500ms); }, false},
        {"a press on the dim Delete during a stall, released after the armed Delete was shown",
         [&](ConfirmTest& t) {
             stalled(t, {button(Kind::ButtonDown, t.delete_at)}, 1500ms);
             t.wait(ARM_DELAY);
             t.batch({button(Kind::ButtonUp, t.delete_at)});
         },
         false},
        {"control: a double-click once the armed Delete was shown",
         [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.wait(2000ms);
             t.batch(double_click(t));
         },
         true},
        {"control: Tab x3 and Enter once the armed Delete was shown",
         [&](ConfirmTest& t) {
             t.wait(ARM_DELAY);
             t.wait(2000ms);
             t.batch(tabs_and_enter(t));
         },
         true},
    };
    run_rows(rows);
}

// Arming takes one continuous second with the window focused: focus that
// went elsewhere disarms Delete and starts the second anew, and the click
// that brings the window back finds it dim.
TEST_F(ConfirmRows, ArmingNeedsOneContinuousFocusedSecond) {
    auto lose_focus_and_back_between_frames = [](ConfirmTest& t) {
        FrameInput input;
        input.focused = true;
        input.focus_lost = true;
        t.ui.frame(t.app, input);
    };
    // Focused for `first`, then another window for 3 s; then the click that brings the window back.
    auto away_then_click = [](ConfirmTest& t, std::chrono::milliseconds first) {
        t.wait(first);
        t.focused = false;
        t.wait(0ms);
        t.wait(3000ms);
        t.focused = true;
        t.batch(t.click(t.delete_at));
    };
    const std::vector<Row> rows = {
        {"focus for 0.15 s, another window for 3 s, then the click that brings the window back",
         [&](ConfirmTest& t) { away_then_click(t, 150ms); }, false},
        {"armed, then the focus went elsewhere; the click that brings the window back",
         [&](ConfirmTest& t) { away_then_click(t, ARM_DELAY); }, false},
        {"0.6 s, the focus away and back between two frames, 0.6 s",
         [&](ConfirmTest& t) {
             t.wait(600ms);
             lose_focus_and_back_between_frames(t);
             t.wait(600ms);
             t.batch(t.click(t.delete_at));
         },
         false},
        {"control: focus back, then a continuous second, then the click",
         [&](ConfirmTest& t) {
             t.wait(150ms);
             t.focused = false;
             t.wait(3000ms);
             t.focused = true;
             t.wait(0ms);
             t.wait(ARM_DELAY);
             t.batch(t.click(t.delete_at));
         },
         true},
    };
    run_rows(rows);
}

// The shell sleeps until the Delete button arms, then draws it armed.
TEST_F(ConfirmTest, AFreshReviewAsksForAFrameWhenItArms) {
    ASSERT_TRUE(app.wake_at);
    EXPECT_EQ(*app.wake_at, ui.clock + ARM_DELAY);
    const std::uint64_t disabled = Headless::last_digest();
    wait(ARM_DELAY);
    EXPECT_FALSE(app.wake_at);
    EXPECT_NE(Headless::last_digest(), disabled) << "the armed button looks like the disabled one";
    focused = false;
    fresh_review();
    FrameInput unfocused;
    unfocused.focused = false;
    ui.frame(app, unfocused);
    EXPECT_FALSE(app.wake_at) << "without the focus the clock does not run: the focus event wakes the window";
}

// "Verify on the disk" is off on every review; ticked, by pointer or by the
// keyboard after Delete, it reaches the run, and it is not kept for the next.
TEST_F(ConfirmTest, VerifyIsOffOnEachReviewAndReachesTheRunOnlyWhenTicked) {
    std::vector<bool> verified;
    app.start_worker = [&](Plan plan, std::shared_ptr<Progress> progress, RepaintRequest) {
        started.push_back(std::move(plan));
        verified.push_back(progress->verify);
        return true;
    };
    const ImVec2 box_at = ui.locate(app, "central", t::VERIFY_ON_DISK.pick().data()).GetCenter();
    ASSERT_GT(box_at.x, delete_at.x) << "the box is not beside Delete";
    ui.move_mouse(ImVec2(1, 1));
    const auto ticked = [&] { return std::get<screen::Review>(app.screen).verify; };

    // Untouched: the run does not verify.
    fresh_review();
    ASSERT_TRUE(on_review());
    EXPECT_FALSE(ticked());
    wait(ARM_DELAY);
    batch(click(delete_at));
    // Ticked with the pointer (the run above never ends: back to the drop area by hand).
    app.screen = screen::Drop{};
    fresh_review();
    EXPECT_FALSE(ticked()) << "kept from the review before";
    wait(ARM_DELAY);
    batch(click(box_at));
    EXPECT_TRUE(ticked());
    batch(click(delete_at));
    // Ticked with the keyboard: the stop after Delete, then Space; and Delete pressed with the pointer.
    app.screen = screen::Drop{};
    fresh_review();
    EXPECT_FALSE(ticked()) << "kept from the review before";
    wait(ARM_DELAY);
    batch(keys({Kind::Tab, Kind::Tab, Kind::Tab, Kind::Tab, Kind::Space}));
    EXPECT_TRUE(ticked());
    batch(click(delete_at));
    EXPECT_EQ(verified, (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace quelm
