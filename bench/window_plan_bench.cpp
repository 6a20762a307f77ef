// The window while a large drop is planned: how long its thread goes
// without a frame, what a frame costs meanwhile, and how soon Cancel gives
// the drop area back and the planning thread lets go.
//
//   window_plan_bench TREE [TREE...]
//
// Drives the window's frame function with a Dear ImGui context and no
// renderer (the window tests' Headless), as its shells do: a frame for each
// wake the window asks for (the planning line's own, PLANNING_REDRAW), and
// the real planner on the real file system on the planning thread. Pass 1 plans to the end and
// shows the review; pass 2 presses Escape halfway.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/real_app.h"
#include "gui/window.h"

namespace {

using namespace quelm;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Frames as a shell draws them, timed.
struct Frames {
    explicit Frames(test::Headless& headless) : ui(headless) {}
    test::Headless& ui;
    std::vector<double> costs;  // ms per frame
    double longest_gap = 0;     // ms between the starts of two frames
    Clock::time_point last{};

    void frame(GuiApp& app, const FrameInput& input = {}) {
        const auto start = Clock::now();
        if (last != Clock::time_point{}) longest_gap = std::max(longest_gap, ms(start - last));
        last = start;
        ui.frame(app, input);
        costs.push_back(ms(Clock::now() - start));
    }
    // Sleeps until the wake the window asked for, as the shells do.
    void wait(const GuiApp& app) {
        if (app.wake_at) std::this_thread::sleep_until(*app.wake_at);
    }
    double longest_frame() const { return costs.empty() ? 0 : *std::max_element(costs.begin(), costs.end()); }
};

std::uint64_t items_found(const GuiApp& app) {
    const auto* planning = std::get_if<screen::Planning>(&app.screen);
    return planning ? planning->job->watch.items.load() : 0;
}

FrameInput drop(const std::vector<os::PathString>& paths) {
    FrameInput input;
    input.dropped = paths;
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_plan_bench TREE [TREE...]\n");
        return 2;
    }
    std::vector<os::PathString> trees(argv + 1, argv + argc);
    test::Headless ui;

    {
        test::RealApp app;
        app.start_planning = start_planning_thread;
        Frames frames(ui);
        const auto dropped = Clock::now();
        frames.frame(app, drop(trees));
        const double first_frame = frames.costs.back();
        while (std::holds_alternative<screen::Planning>(app.screen)) {
            frames.wait(app);
            frames.frame(app);
        }
        const auto planned = Clock::now();
        frames.frame(app);  // the review's first frame
        const auto* review = std::get_if<screen::Review>(&app.screen);
        std::printf("planned to the end: %zu entries in %.0f ms; %zu frames meanwhile\n",
                    review ? review->plan.entries.size() : 0, ms(planned - dropped), frames.costs.size());
        std::printf("  longest time without a frame %.1f ms; frame cost: the drop's %.1f ms, longest %.1f ms\n",
                    frames.longest_gap, first_frame, frames.longest_frame());
        const auto cancel = Clock::now();
        frames.frame(app, test::escapes(1));
        std::printf("  leaving the review of it: %.1f ms\n", ms(Clock::now() - cancel));
    }
    {
        test::RealApp app;
        app.start_planning = start_planning_thread;
        Frames frames(ui);
        frames.frame(app, drop(trees));
        const auto dropped = Clock::now();
        while (std::holds_alternative<screen::Planning>(app.screen) && Clock::now() - dropped < std::chrono::seconds(1)) {
            frames.wait(app);
            frames.frame(app);
        }
        const std::uint64_t found = items_found(app);
        const auto cancel = Clock::now();
        frames.frame(app, test::escapes(1));
        const auto drop_area = Clock::now();
        while (window_plannings_in_flight()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::printf("Escape after 1 s (%llu items found): drop area in %.1f ms, planning thread ended after %.1f ms\n",
                    static_cast<unsigned long long>(found), ms(drop_area - cancel), ms(Clock::now() - cancel));
        std::printf("  %s\n", std::holds_alternative<screen::Drop>(app.screen) ? "on the drop area" : "NOT on the drop area");
    }
    return 0;
}
