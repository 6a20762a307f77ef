// Closing the window while a run goes on: the run stops at its next chunk and
// the window shows what was done; a further close closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "gui/app.h"
#include "gui/headless.h"
#include "support/temp_dir.h"
#include "wipe/wipe_fixture.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Holds the worker inside its first write until the test lets it go.
struct FirstWriteGate {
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

TEST(WindowClose, DuringARunStopsAtTheNextChunkAndShowsTheResultThenCloses) {
    test::TempDir dir;
    const std::string original(3 * CHUNK_SIZE, 'w');
    test::write_file(dir / "first", original);
    test::write_file(dir / "second", "second");
    Plan plan;
    plan.entries = {test::entry_for(dir / "first"), test::entry_for(dir / "second")};
    plan.bytes = original.size() + 6;

    FirstWriteGate gate;
    test::SeamFs seam;
    seam.on_write = [&](std::size_t index) -> std::optional<os::OsError> {
        if (index == 0) gate.hold();
        return std::nullopt;
    };
    test::Headless ui;
    GuiApp app;
    EXPECT_TRUE(request_close(app)) << "nothing runs: the window closes";

    auto progress = std::make_shared<Progress>();
    ASSERT_TRUE(start_window_run(plan, progress, [] {}, seam.disk(), seam));
    app.screen = screen::Deleting{progress};
    ASSERT_TRUE(gate.wait_writing());
    EXPECT_FALSE(request_close(app)) << "the first close during the run stops it and keeps the window";
    gate.release();

    for (int i = 0; i < 3000 && std::holds_alternative<screen::Deleting>(app.screen); ++i) {
        ui.frame(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui.frame(app);
    auto* done = std::get_if<screen::Done>(&app.screen);
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->outcome.failures.size(), 2u);
    EXPECT_EQ(done->outcome.failures[0].path, test::path_string(dir / "first"));
    EXPECT_EQ(done->outcome.failures[0].reason.kind, ReasonKind::InterruptedPartly);
    EXPECT_EQ(done->outcome.failures[1].path, test::path_string(dir / "second"));
    EXPECT_EQ(done->outcome.failures[1].reason.kind, ReasonKind::InterruptedUntouched);
    EXPECT_EQ(seam.bytes_written(), CHUNK_SIZE) << "stopped after the chunk in hand";
    EXPECT_EQ(fs::file_size(dir / "first"), original.size());
    EXPECT_EQ(test::read_file(dir / "second"), "second");
    EXPECT_TRUE(request_close(app)) << "a further close closes";
}

TEST(WindowClose, ASecondCloseDuringTheRunClosesAtOnce) {
    test::Headless ui;
    GuiApp app;
    auto progress = std::make_shared<Progress>();  // a run that never ends
    app.screen = screen::Deleting{progress};
    EXPECT_FALSE(request_close(app));
    EXPECT_TRUE(progress->stop.load());
    EXPECT_TRUE(request_close(app));
}

// A signal is a close from outside: during a run it stops the run and the
// window stays for the result, which is handed on once; otherwise it closes.
TEST(WindowOutsideStop, StopsARunAndHandsOnItsResultOnceElseCloses) {
    test::Headless ui;
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "during a run" : "on the drop area");
        GuiApp app;
        auto progress = std::make_shared<Progress>();
        if (running) app.screen = screen::Deleting{progress};
        OutsideStop stop;
        EXPECT_EQ(take_outside_stop(app, stop), !running) << "the window closes only outside a run";
        EXPECT_EQ(progress->stop.load(), running);
        EXPECT_FALSE(take_outside_stop(app, stop)) << "a request is acted on once";
        EXPECT_EQ(stopped_run_result(app, stop), nullptr) << "no result yet";
        if (!running) continue;
        Outcome outcome;
        outcome.failures.push_back({test::path_string(std::filesystem::path("x")), Reason::of(ReasonKind::InterruptedPartly)});
        {
            std::lock_guard lock(progress->mutex);
            progress->result = outcome;
        }
        ui.frame(app);
        ASSERT_TRUE(std::holds_alternative<screen::Done>(app.screen));
        const Outcome* reported = stopped_run_result(app, stop);
        ASSERT_NE(reported, nullptr);
        EXPECT_EQ(reported->failures.size(), 1u);
        EXPECT_EQ(stopped_run_result(app, stop), nullptr) << "handed on twice";
    }
}

}  // namespace
}  // namespace quelm
