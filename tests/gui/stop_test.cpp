// The Stop button during a run: the run stops at its next chunk and the
// window shows what was done and what was not.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "gui/app.h"
#include "gui/gated_run.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "gui/texts.h"

namespace quelm {
namespace {

namespace t = gui_text;
using test::enters;
using test::tabs;

enum class Press { Click, TabAndEnter };

const char* press_name(Press press) { return press == Press::Click ? "click" : "tab_and_enter"; }
// A row reads as its name in the test list and in failures.
void PrintTo(Press press, std::ostream* out) { *out << press_name(press); }

class StopButton : public ::testing::TestWithParam<Press> {};

TEST_P(StopButton, MidRunStopsAtTheNextChunkAndShowsTheInterruptedResult) {
    test::GatedRun run;
    test::Headless ui;
    test::RealApp app;
    ASSERT_TRUE(run.start(app));

    ui.frame(app);
    ui.frame(app, enters(1));
    EXPECT_FALSE(run.progress->stop.load()) << "the button is not focused by default: Enter alone does not stop";
    if (GetParam() == Press::Click) {
        ASSERT_TRUE(ui.click(app, "central", t::STOP.pick().data()));
    } else {
        ui.frame(app, tabs(1));
        ui.frame(app, enters(1));
    }
    EXPECT_TRUE(run.progress->stop.load());

    run.finish(ui, app);
    run.expect_stopped_after_the_first_chunk(app);
    EXPECT_TRUE(request_close(app)) << "after the result the window closes at once";
}

INSTANTIATE_TEST_SUITE_P(Presses, StopButton, ::testing::Values(Press::Click, Press::TabAndEnter),
                         [](const auto& info) { return std::string(press_name(info.param)); });

}  // namespace
}  // namespace quelm
