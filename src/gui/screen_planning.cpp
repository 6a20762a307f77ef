#include <mutex>

#include "gui/screens.h"
#include "lang/lang.h"

namespace quelm::screens {

void stop_planning(GuiApp& app) {
    if (auto* planning = std::get_if<screen::Planning>(&app.screen)) planning->job->watch.stop = true;
}

// What planning has found so far, and Cancel, which stops it and returns to the drop area.
void draw_planning(GuiApp& app, screen::Planning& planning, const FrameInput& input,
                   std::optional<Screen>& next_screen) {
    PlanningWatch& watch = planning.job->watch;
    const auto now = app.now();
    if (now >= planning.count_due) {
        planning.items_shown = watch.items.load(std::memory_order_relaxed);
        planning.count_due = now + PLANNING_REDRAW;
    }
    ImGui::PushFont(or_default(app.fonts.heading));
    label(app, format_text(t::PLANNING.pick(), {num(planning.items_shown)}));
    ImGui::PopFont();
    space(8, app.scale);
    ImGui::PushFont(or_default(app.fonts.size16));
    bool cancel = ImGui::Button(t::CANCEL.pick().data());
    cancel |= tab_stop(app);
    ImGui::PopFont();
    if (cancel || input.escape_presses > 0) {
        stop_planning(app);
        app.message.reset();
        next_screen = screen::Drop{};
        return;
    }
    // The count moves without input.
    app.wake_at = planning.count_due;
}

namespace {

// The screen a finished plan leads to: its review, or the drop area saying
// why nothing is to be deleted.
void show_plan(GuiApp& app, Plan plan) {
    if (!plan.entries.empty()) {
        app.message.reset();
        app.screen = screen::Review{std::move(plan), {}};
        return;
    }
    std::string lines;
    for (const auto& item : plan.skipped) {
        if (!lines.empty()) lines += '\n';
        lines += format_text(gui_text::PATH_REASON, {os::to_display(item.path), describe(item.reason)});
    }
    app.message = format_text(gui_text::NOTHING_TO_DELETE.pick(), {lines});
    app.screen = screen::Drop{};
}

}  // namespace

bool take_plan(GuiApp& app) {
    auto* planning = std::get_if<screen::Planning>(&app.screen);
    if (planning == nullptr) return false;
    std::optional<Plan> plan;
    {
        std::lock_guard<std::mutex> lock(planning->job->mutex);
        plan = std::move(planning->job->plan);
    }
    if (!plan) return false;
    show_plan(app, std::move(*plan));
    return true;
}

}  // namespace quelm::screens
