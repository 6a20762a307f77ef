// Closing the window while a run goes on: the run stops at its next chunk and
// the window shows what was done; a further close closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "gui/app.h"
#include "gui/gated_run.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "support/temp_dir.h"

namespace quelm {
namespace {

TEST(WindowClose, DuringARunStopsAtTheNextChunkAndShowsTheResultThenCloses) {
    test::GatedRun run;
    test::Headless ui;
    test::RealApp app;
    EXPECT_TRUE(request_close(app)) << "nothing runs: the window closes";

    ASSERT_TRUE(run.start(app));
    EXPECT_FALSE(request_close(app)) << "the first close during the run stops it and keeps the window";

    run.finish(ui, app);
    run.expect_stopped_after_the_first_chunk(app);
    EXPECT_TRUE(request_close(app)) << "a further close closes";
}

TEST(WindowClose, ASecondCloseDuringTheRunClosesAtOnce) {
    test::Headless ui;
    test::RealApp app;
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
        test::RealApp app;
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
