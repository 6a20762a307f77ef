// The drop area's chooser buttons and what the chosen items become.
#include "gui/chooser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "gui/texts.h"
#include "plan/on_disk.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

namespace t = gui_text;

using test::enters;
using test::Headless;
using test::tabs;

// Checks which file addresses are accepted and how they are decoded. The host may be empty or
// localhost, the scheme and the hex digits may be in either case, and each escape is decoded once:
// "%25" becomes "%" and "%2F" a slash. Cut-off or non-hex escapes, an encoded NUL, a query or a
// fragment refuse the whole address rather than giving part of a path.
TEST(ChooserUri, FileAddressesBecomeLocalPaths) {
    struct Row {
        std::string_view uri;
        // No value means that the address must be refused.
        std::optional<std::string> path;
    };
    const Row rows[] = {
        {"file:///tmp/a", "/tmp/a"},
        {"file:///tmp/two%20words.txt", "/tmp/two words.txt"},
        {"file://localhost/etc/x", "/etc/x"},
        {"FILE:///upper/scheme", "/upper/scheme"},
        {"file:///%E2%9C%94%e2%9c%94", "/\u2714\u2714"},
        {"file:///100%25", "/100%"},
        {"file:///line%0Abreak", "/line\nbreak"},
        {"file:///a%2Fb", "/a/b"},
        {"file:///", "/"},
        {"file://otherhost/etc/x", std::nullopt},
        {"http:///etc/x", std::nullopt},
        {"file:/etc/x", std::nullopt},
        {"file://", std::nullopt},
        {"file:///bad%2", std::nullopt},
        {"file:///bad%", std::nullopt},
        {"file:///bad%zz", std::nullopt},
        {"file:///nul%00byte", std::nullopt},
        {"file:///a?query", std::nullopt},
        {"file:///a#fragment", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(local_path_of_file_uri(row.uri), row.path) << row.uri;
}

TEST(ChooserToolOutput, SplitsAtTheSeparatorAfterTheFinalLineBreak) {
    using V = std::vector<std::string>;
    struct Row {
        std::string_view output, separator;
        V parts;
    };
    // Just one final line break belongs to the tool, so "/ends in a break\n\n" keeps the other as
    // part of the name. Output that is empty once that break is gone gives no parts, not one empty
    // part, and an empty separator gives none either.
    const Row rows[] = {
        {"/a\n", "\n", V{"/a"}},
        {"/a\n/b\n", "\n", V{"/a", "/b"}},
        {"/a|/b", "|", V{"/a", "/b"}},
        {"/a\nb\x1fX\x1f/c\n", "\x1fX\x1f", V{"/a\nb", "/c"}},
        {"/ends in a break\n\n", "\x1fX\x1f", V{"/ends in a break\n"}},
        {"\n", "\n", V{}},
        {"", "\n", V{}},
        {"/a", "", V{}},
    };
    for (const Row& row : rows) EXPECT_EQ(split_tool_output(row.output, row.separator), row.parts) << row.output;
}

// A chooser that answers what the test put in, and counts what it was asked.
class FakeBackend : public ChooserBackend {
public:
    // Held jointly by the test and the backend, because the backend itself is moved into the
    // FileChooser and is out of the test's reach from then on.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool there = true;
        bool probed = false;
        std::vector<ChooseWhat> asked;
        Chosen answer;
    };
    explicit FakeBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    bool available() override {
        std::lock_guard lock(shared_->mutex);
        // Set under the same lock that the waiting test checks it with, so the wake-up cannot be
        // missed.
        shared_->probed = true;
        shared_->changed.notify_all();
        return shared_->there;
    }
    Chosen choose(ChooseWhat what) override {
        std::lock_guard lock(shared_->mutex);
        shared_->asked.push_back(what);
        shared_->changed.notify_all();
        // Hands out a copy, so the same answer serves every call until the test changes it,
        // whichever kind was asked for.
        return shared_->answer;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Fixture that runs the whole app without a window system around a FileChooser with the fake
// behind it. Tests fill in shared->answer, call wire(), then open the chooser and run frames until
// the answer has reached the app.
class ChooserButtons : public ::testing::Test {
protected:
    ChooserButtons() : shared(std::make_shared<FakeBackend::Shared>()) {}

    // Wires the fake in and waits until its probe was answered.
    void wire(bool there) {
        // Set before the FileChooser is made, so its probe already sees the value.
        shared->there = there;
        app.chooser = std::make_shared<FileChooser>(std::make_unique<FakeBackend>(shared), [] {});
        std::unique_lock lock(shared->mutex);
        // The predicate is tested before waiting, so a probe that has already finished is not
        // missed. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(shared->changed.wait_for(lock, std::chrono::seconds(30), [&] { return shared->probed; }));
        // Released so that the polling below does not sleep while holding the mutex the backend
        // needs. The polling ends after 3000 rounds of 1 ms, about three seconds, without failing
        // by itself.
        lock.unlock();
        // The probe's result is published right after it returns.
        for (int i = 0; i < 3000 && app.chooser->available() != there; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frames until the chooser has closed and its answer was taken.
    void frames_until_answered() {
        // Gives up after 3000 rounds without reporting it; the callers' own checks then show that
        // no answer came.
        for (int i = 0; i < 3000 && app.chooser->busy(); ++i) {
            ui.frame(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // busy() can turn false after the loop's last frame was drawn, so that frame may not have
        // seen the answer. These frames run after the change.
        ui.frame(app);
        ui.frame(app);
    }
    std::size_t asked() {
        // The backend may add to the list from another thread, so even reading its size takes the
        // lock.
        std::lock_guard lock(shared->mutex);
        return shared->asked.size();
    }
    bool shown(const char* label) { return ui.locate(app, "central", label).GetWidth() > 0; }

    test::TempDir dir;
    Headless ui;
    test::RealApp app;
    std::shared_ptr<FakeBackend::Shared> shared;
};

TEST_F(ChooserButtons, ShownOnlyWhereAChooserAnswers) {
    struct Row {
        bool wired, there, shown;
    };
    for (Row row : {Row{false, false, false}, Row{true, false, false}, Row{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "wired " << row.wired << ", available " << row.there);
        // A fresh app for each row, so that no chooser wired by an earlier row is carried over.
        app = test::RealApp{};
        if (row.wired) wire(row.there);
        ui.frame(app);
        EXPECT_EQ(shown(t::CHOOSE_FILES.pick().data()), row.shown);
        EXPECT_EQ(shown(t::CHOOSE_FOLDER.pick().data()), row.shown);
    }
}

TEST_F(ChooserButtons, WhatIsChosenIsReviewedLikeADrop) {
    const auto a = dir / "a.txt", b = dir / "b b.txt", other = dir / "other.txt";
    test::write_file(a, "a");
    test::write_file(b, "b");
    test::write_file(other, "o");
    // The fake ignores what it is asked for, so both buttons get these same two paths and must
    // lead to the same plan.
    shared->answer.paths = {test::path_string(a), test::path_string(b)};
    wire(true);
    struct Row {
        const BiText* button;
        ChooseWhat what;
    };
    for (Row row : {Row{&t::CHOOSE_FILES, ChooseWhat::Files}, Row{&t::CHOOSE_FOLDER, ChooseWhat::Folder}}) {
        SCOPED_TRACE(row.button->pick());
        app.screen = screen::Drop{};
        // A plan under review is replaced, never merged, as by a drop.
        ui.frame(app, {.dropped = {test::path_string(other)}});
        app.screen = screen::Drop{};
        // The list of requests grows across rows, from 0 before the first click to 1 before the
        // second, so only the difference counts.
        const std::size_t before = asked();
        ASSERT_TRUE(ui.click(app, "central", row.button->pick().data()));
        frames_until_answered();
        ASSERT_EQ(asked(), before + 1);
        EXPECT_EQ(shared->asked.back(), row.what);
        auto* review = std::get_if<screen::Review>(&app.screen);
        ASSERT_NE(review, nullptr);
        // The plan a drop of the same two paths makes.
        const Plan dropped = test::plan_on_disk(shared->answer.paths);
        ASSERT_EQ(dropped.entries.size(), 2u);
        EXPECT_EQ(review->plan.selected, dropped.selected);
        ASSERT_EQ(review->plan.entries.size(), 2u);
        EXPECT_EQ(review->plan.entries[0].path, dropped.entries[0].path);
        EXPECT_EQ(review->plan.entries[1].path, dropped.entries[1].path);
        // substr(1) drops the leading slash, so "/tmp/a.txt" is looked for as "tmp/a.txt" anywhere
        // in the entry's path. Together with the next check this also fixes the order of the two
        // entries.
        EXPECT_NE(review->plan.entries[0].path.find(test::path_string(a).substr(1)), os::PathString::npos);
        EXPECT_NE(review->plan.entries[1].path.find(test::path_string(b).substr(1)), os::PathString::npos);
        // In Dear ImGui an id of 0 means that no item has keyboard focus.
        EXPECT_EQ(GImGui->NavId, 0u) << "nothing is focused on the new review";
    }
}

TEST_F(ChooserButtons, KeyboardReachesThemButNothingIsFocusedAtFirst) {
    // No paths and no error text is how a cancelled chooser answers.
    shared->answer.paths = {};
    wire(true);
    ui.frame(app);
    ui.frame(app);
    // Enter comes before any Tab, so a button focused from the start would open a chooser here and
    // raise the count.
    ui.frame(app, enters(1));
    ui.frame(app);
    EXPECT_EQ(asked(), 0u) << "Enter with nothing focused opens no chooser";
    ui.frame(app, tabs(1));
    ui.frame(app, enters(1));
    frames_until_answered();
    ASSERT_EQ(asked(), 1u) << "Tab reaches \"Choose files…\" first, Enter opens it";
    EXPECT_EQ(shared->asked[0], ChooseWhat::Files);
    // Focus stays on "Choose files…" after a cancelled chooser; the next Tab goes on.
    ui.frame(app, tabs(1));
    ui.frame(app, enters(1));
    frames_until_answered();
    ASSERT_EQ(asked(), 2u);
    EXPECT_EQ(shared->asked[1], ChooseWhat::Folder);
    // Holds after two cancelled choosers, one from each button.
    EXPECT_TRUE(std::holds_alternative<screen::Drop>(app.screen)) << "a cancelled chooser changes nothing";
    EXPECT_FALSE(app.message);
}

TEST_F(ChooserButtons, AFailedChooserSaysSoInTheDropArea) {
    // An error without paths: the text must reach app.message unchanged, and the drop screen must
    // stay.
    shared->answer.error = "The file chooser failed: test";
    wire(true);
    ui.frame(app);
    ASSERT_TRUE(ui.click(app, "central", t::CHOOSE_FILES.pick().data()));
    frames_until_answered();
    EXPECT_TRUE(std::holds_alternative<screen::Drop>(app.screen));
    EXPECT_EQ(app.message, shared->answer.error);
}

// Not taken, and said so with the line a drop during a run gets; a chooser
// closed without a choice says nothing.
TEST_F(ChooserButtons, AnAnswerArrivingDuringARunIsRefusedWithTheDropsLine) {
    const auto a = dir / "a.txt";
    test::write_file(a, "a");
    shared->answer.paths = {test::path_string(a)};
    wire(true);
    ui.frame(app);
    // Opened directly rather than by a click, so that the screen can be switched before another
    // frame runs. The answer is then first met by a frame of the deleting screen.
    app.chooser->open(ChooseWhat::Files);
    auto progress = std::make_shared<Progress>();  // a run that never ends
    app.screen = screen::Deleting{progress};
    frames_until_answered();
    EXPECT_EQ(asked(), 1u);
    auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    ASSERT_NE(deleting, nullptr);
    // The same progress object shows that the run was left alone, not replaced by a new deleting
    // screen.
    EXPECT_EQ(deleting->progress, progress);
    // Nothing left to take means that a frame already consumed the answer, so it cannot turn up
    // later, once the run is over.
    EXPECT_FALSE(app.chooser->take()) << "the answer was taken";
    EXPECT_TRUE(deleting->drop_refused) << "refused without a word";
    EXPECT_FALSE(app.message);

    shared->answer.paths.clear();  // cancelled
    // The first half left this set; cleared here, it can only be true below if the cancelled
    // chooser sets it again.
    deleting->drop_refused = false;
    app.chooser->open(ChooseWhat::Files);
    frames_until_answered();
    EXPECT_EQ(asked(), 2u);
    EXPECT_FALSE(std::get<screen::Deleting>(app.screen).drop_refused) << "nothing was chosen";
}

}  // namespace
}  // namespace quelm
