// The Stop button during a run: the run stops at its next chunk and the
// window shows what was done and what was not.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/texts.h"
#include "support/temp_dir.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;
namespace t = gui_text;

FrameInput tabs(int steps) {
    FrameInput input;
    input.tab_steps = steps;
    return input;
}

FrameInput enters(int n) {
    FrameInput input;
    input.enter_presses = n;
    return input;
}


// Holds the worker inside its first write until the test lets it go.
struct WriteGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false, released = false;

    void hold() {
        std::unique_lock lock(mutex);
        writing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    bool wait_writing() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return writing; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

enum class Press { Click, TabAndEnter };

class StopButton : public ::testing::TestWithParam<Press> {};

TEST_P(StopButton, MidRunStopsAtTheNextChunkAndShowsTheInterruptedResult) {
    test::TempDir dir;
    const std::string original(4 * CHUNK_SIZE, 'w');
    test::write_file(dir / "large", original);
    test::write_file(dir / "after", "after");
    Plan plan;
    plan.entries = {test::entry_for(dir / "large"), test::entry_for(dir / "after")};
    plan.bytes = original.size() + 5;

    WriteGate gate;
    test::SeamFs seam;
    seam.on_write = [&](std::size_t index) -> std::optional<os::OsError> {
        if (index == 0) gate.hold();
        return std::nullopt;
    };
    test::Headless ui;
    GuiApp app;
    auto progress = std::make_shared<Progress>();
    ASSERT_TRUE(start_window_run(plan, progress, [] {}, seam.disk(), seam));
    app.screen = screen::Deleting{progress};
    ASSERT_TRUE(gate.wait_writing());

    ui.frame(app);
    ui.frame(app, enters(1));
    EXPECT_FALSE(progress->stop.load()) << "the button is not focused by default: Enter alone does not stop";
    if (GetParam() == Press::Click) {
        ASSERT_TRUE(ui.click(app, "central", t::STOP.pick().data()));
    } else {
        ui.frame(app, tabs(1));
        ui.frame(app, enters(1));
    }
    EXPECT_TRUE(progress->stop.load());
    gate.release();

    for (int i = 0; i < 3000 && std::holds_alternative<screen::Deleting>(app.screen); ++i) {
        ui.frame(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui.frame(app);
    auto* done = std::get_if<screen::Done>(&app.screen);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->outcome.failures.size(), 2u);
    EXPECT_EQ(done->outcome.failures[0].path, test::path_string(dir / "large"));
    EXPECT_EQ(done->outcome.failures[0].reason.kind, ReasonKind::InterruptedPartly);
    EXPECT_EQ(done->outcome.failures[1].path, test::path_string(dir / "after"));
    EXPECT_EQ(done->outcome.failures[1].reason.kind, ReasonKind::InterruptedUntouched);
    EXPECT_EQ(seam.bytes_written(), CHUNK_SIZE) << "stopped after the chunk in hand";
    EXPECT_EQ(fs::file_size(dir / "large"), original.size());
    EXPECT_EQ(test::read_file(dir / "after"), "after");
    EXPECT_TRUE(request_close(app)) << "after the result the window closes at once";
}

INSTANTIATE_TEST_SUITE_P(Presses, StopButton, ::testing::Values(Press::Click, Press::TabAndEnter));

}  // namespace
}  // namespace quelm
