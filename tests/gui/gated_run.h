#pragma once
// A run in the window whose worker is held inside its first write until the
// test lets it go, for what the window does with a run in flight: a large
// file ("large", four chunks) and a small one ("after") on the real disk.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "gui/app.h"
#include "gui/headless.h"
#include "support/temp_dir.h"
#include "wipe/run.h"
#include "wipe/wipe_fixture.h"

namespace quelm::test {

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

class GatedRun {
public:
    GatedRun() : original(4 * CHUNK_SIZE, 'w') {
        write_file(dir / "large", original);
        write_file(dir / "after", "after");
        plan.entries = {entry_for(dir / "large"), entry_for(dir / "after")};
        plan.bytes = original.size() + 5;
        seam.on_write = [this](std::size_t index) -> std::optional<os::OsError> {
            if (index == 0) gate.hold();
            return std::nullopt;
        };
    }
    // A test that failed half way must not leave the worker on this fixture.
    ~GatedRun() {
        gate.release();
        for (int i = 0; i < 3000 && started_ && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    GatedRun(const GatedRun&) = delete;
    GatedRun& operator=(const GatedRun&) = delete;

    // Starts the worker with the progress view on the screen; true once it is
    // held inside its first write.
    [[nodiscard]] bool start(GuiApp& app) {
        started_ = true;
        if (!start_window_run(plan, progress, [] {}, seam.disk(), seam)) return false;
        app.screen = screen::Deleting{progress};
        return gate.wait_writing();
    }

    // Lets the worker go and draws frames until the result is on the screen.
    void finish(Headless& ui, GuiApp& app) {
        gate.release();
        for (int i = 0; i < 3000 && std::holds_alternative<screen::Deleting>(app.screen); ++i) {
            ui.frame(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ui.frame(app);
    }

    // The result shown of a run stopped at its first chunk: the large file
    // partly overwritten, the other untouched, both still there as they were.
    void expect_stopped_after_the_first_chunk(const GuiApp& app) {
        auto* done = std::get_if<screen::Done>(&app.screen);
        ASSERT_NE(done, nullptr);
        ASSERT_EQ(done->outcome.failures.size(), 2u);
        EXPECT_EQ(done->outcome.failures[0].path, path_string(dir / "large"));
        EXPECT_EQ(done->outcome.failures[0].reason.kind, ReasonKind::InterruptedPartly);
        EXPECT_EQ(done->outcome.failures[1].path, path_string(dir / "after"));
        EXPECT_EQ(done->outcome.failures[1].reason.kind, ReasonKind::InterruptedUntouched);
        EXPECT_EQ(seam.bytes_written(), CHUNK_SIZE) << "stopped after the chunk in hand";
        EXPECT_EQ(std::filesystem::file_size(dir / "large"), original.size());
        EXPECT_EQ(read_file(dir / "after"), "after");
    }

    TempDir dir;
    const std::string original;
    Plan plan;
    WriteGate gate;
    SeamFs seam;
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();

private:
    bool started_ = false;
    bool finished() {
        std::lock_guard lock(progress->mutex);
        return progress->result.has_value();
    }
};

}  // namespace quelm::test
