#include "gui/pacer.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "gui/app.h"
#include "gui/window.h"
#include "os/interrupt.h"

namespace quelm {

void run_paced(PacedEvents& events, RepaintGate& gate, const GuiApp& app, const InputQueue& queue,
               const std::function<const ImDrawData*()>& frame, const std::function<bool()>& after_wake) {
    // A repaint request or waiting input ends the settling: its own wake draws the rest.
    auto requested = [&] { return gate.wanted() || !queue.empty(); };
    draw_until_settled(frame, SETTLE_CAP, requested);
    auto last_wake = events.now();
    while (!events.closing()) {
        bool wake = !queue.empty();
        if (wake || gate.wanted()) {
            wake |= events.poll();
        } else if (app.wake_at) {
            // A review's delete button arms then: draw it even without input.
            const auto at = *app.wake_at;
            wake |= events.wait(std::max(at - events.now(), PacerClock::duration::zero()));
            wake |= events.now() >= at;
        } else {
            wake |= events.wait(std::nullopt);
        }
        if (events.closing()) break;
        if (after_wake()) {
            events.close();
            continue;
        }
        if (gate.wanted()) {
            // A run's progress is paced (its result is not): what else
            // arrives until then is drawn by the same wake.
            const auto due = last_wake + std::chrono::milliseconds(REPAINT_INTERVAL_MS);
            for (auto now = events.now(); now < due && run_in_progress(app) && !events.closing(); now = events.now())
                events.wait(std::min<PacerClock::duration>(due - now, PACE_SLICE));
            gate.answered();
            wake = true;
        }
        if (!wake || events.closing()) continue;
        last_wake = events.now();
        draw_until_settled(frame, SETTLE_CAP, requested);
        if (after_wake()) events.close();
    }
}

std::function<bool()> answer_outside_stops(GuiApp& app, const WindowHooks& hooks, std::shared_ptr<RepaintGate> gate) {
    os::install_stop_handlers();
    std::thread([gate = std::move(gate)] {
        os::wait_for_stop_request();
        gate->request();
    }).detach();
    auto stop = std::make_shared<OutsideStop>();
    return [&app, &hooks, stop] {
        const bool close = (os::stop_requested() && take_outside_stop(app, *stop)) || app.fatal;
        if (const Outcome* outcome = stopped_run_result(app, *stop)) {
            if (hooks.report_stopped_run) hooks.report_stopped_run(*outcome);
        }
        return close;
    };
}

}  // namespace quelm
