#include <mutex>

#include "gui/screens.h"
#include "lang/lang.h"
#include "plan/media.h"
#include "plan/openers.h"
#include "plan/trash_texts.h"

namespace quelm::screens {

namespace {

void start_run(GuiApp& app, const screen::Review& review, std::optional<Screen>& next_screen) {
    const Plan& plan = review.plan;
    auto progress = std::make_shared<Progress>();
    progress->verify = review.verify;
    if (!app.start_worker(plan, progress, app.repaint)) {
        // Without a worker nothing has been deleted; the record normally holds
        // the failures by now, and the result view shows them.
        std::lock_guard<std::mutex> lock(progress->mutex);
        if (!progress->result) {
            app.fatal = "the worker thread could not be started";
            return;
        }
    }
    screen::Deleting deleting{std::move(progress)};
    deleting.trash = review.trash;
    next_screen = std::move(deleting);
}

// The heading and what the plan adds up to.
void draw_review_summary(GuiApp& app, const Plan& plan) {
    ImGui::PushFont(or_default(app.fonts.size20));
    coloured(app, RED, t::REVIEW_HEADING.pick());
    ImGui::PopFont();
    label(app,
        format_text(t::COUNTS.pick(), {num(plan.files), num(plan.folders), num(plan.links), format_size(plan.bytes)}));
    if (plan.hardlinked != 0) coloured(app, ORANGE, format_text(t::HARDLINKED.pick(), {num(plan.hardlinked)}));
    // Before the button, for the volumes where an overwrite may not reach the old content.
    for (const os::Medium& medium : plan.media) coloured_wrapped(app, ORANGE, medium_note(medium));
    if (plan.read_only_layer != 0)
        coloured_wrapped(app, ORANGE, format_text(READ_ONLY_LAYER_COUNT.pick(), {num(plan.read_only_layer)}));
    for (const os::PathString& volume : plan.openers_unseen) coloured_wrapped(app, ORANGE, unseen_openers_note(volume));
}

// The selected paths, what is not touched and why, and every entry behind a
// section that is closed until opened, in one scrolling list.
void draw_review_lists(GuiApp& app, screen::Review& review) {
    const Plan& plan = review.plan;
    const float s = app.scale;
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    ImFont* body = or_default(app.fonts.body);
    ImFont* mono = or_default(app.fonts.mono);
    ListCache& lists = lists_of(review.lists, app);
    if (!lists.selected) {
        lists.selected.emplace(mono, gap);
        // The trash by where each item came from; given paths as they are.
        if (review.trash) {
            for (const std::string& line : trash_listing(plan, *review.trash))
                lists.selected->add(shown(app, mono, std::string_view(line), normal_text()));
        } else {
            for (const auto& path : plan.selected) lists.selected->add(shown(app, mono, path, normal_text()));
        }
        lists.skipped.emplace(body, gap);
        for (const auto& item : plan.skipped)
            lists.skipped->add(shown(app, body, t::PATH_DASH_REASON, item.path, {describe(item.reason)}, ORANGE));
    }
    auto entries = [&]() -> TextBlock& {
        if (!lists.entries) {
            lists.entries.emplace(mono, gap);
            for (const auto& entry : plan.entries) lists.entries->add(shown(app, mono, entry.path, normal_text()));
        }
        return *lists.entries;
    };
    std::string title = format_text(t::SHOW_ALL.pick(), {num(plan.entries.size())});
    // The section's open state lives in the central window's storage, keyed by
    // its title, so it outlasts this plan for as long as the program runs.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    ImGuiID key = ImGui::GetID(title.c_str());

    scroll_area(app, "review-list", ImGui::GetContentRegionAvail().y - 60 * s, [&](Column& column) {
        column.text(body, strong_text(), t::SELECTED.pick());
        column.block(*lists.selected);
        if (!lists.skipped->empty()) {
            column.space(4 * s);
            column.text(body, ORANGE, t::NOT_TOUCHED.pick());
            column.block(*lists.skipped);
        }
        column.space(4 * s);
        if (column.section(title.c_str(), storage, key)) column.block(entries());
    });
}

struct ReviewChoice {
    bool cancel = false;
    bool confirm = false;
};

// Cancel, the red button that deletes, and whether the run verifies. The red one is drawn disabled until
// the review has been watched for ARM_DELAY, and then takes only a press
// that began after it was drawn enabled: a pointer already resting on it, a
// button or key already down, or a click meant for what was there before
// does not count. The keyboard reaches it only after "Show all" and Cancel.
ReviewChoice draw_review_buttons(GuiApp& app, screen::Review& review, const FrameInput& input) {
    const float s = app.scale;
    ReviewChoice choice;
    ImGui::PushFont(or_default(app.fonts.size16));
    choice.cancel = ImGui::Button(t::CANCEL.pick().data());
    choice.cancel |= tab_stop(app);
    review.cancel_focused |= has_keyboard_focus();
    ImGui::SameLine(0.0f, 20 * s);
    const bool armed = review.armed_frame != 0;
    // Input that happened before the armed button was on the screen (queued
    // while the process stalled) never reaches or presses it.
    const bool after_armed = !input.event_at || (review.armed_at && *input.event_at > *review.armed_at);
    ImGui::BeginDisabled(!armed);
    ImGui::PushStyleColor(ImGuiCol_Button, RED);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(228, 68, 68));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(176, 32, 32));
    ImGui::PushStyleColor(ImGuiCol_Text, WHITE);
    const bool clicked = ImGui::Button(t::DELETE_PERMANENTLY.pick().data());
    if (ImGui::IsItemActivated()) {
        review.delete_press_frame = app.frames;
        review.delete_press_at = input.event_at;
    }
    const bool reachable = armed && after_armed && review.show_all_focused && review.cancel_focused;
    const bool key_pressed = reachable && tab_stop(app);
    const bool press_after_armed =
        !review.delete_press_at || (review.armed_at && *review.delete_press_at > *review.armed_at);
    choice.confirm =
        key_pressed || (clicked && armed && review.delete_press_frame > review.armed_frame && press_after_armed);
    ImGui::PopStyleColor(4);
    ImGui::EndDisabled();
    // After Delete in the keyboard's order, so that Show all and Cancel come first as before.
    ImGui::SameLine(0.0f, 30 * s);
    const bool toggled = ImGui::Checkbox(t::VERIFY_ON_DISK.pick().data(), &review.verify);
    if (tab_stop(app) && !toggled) review.verify = !review.verify;
    ImGui::PopFont();
    return choice;
}

// Starts the review's arming clock once the window has the focus, and arms
// "Delete permanently" when it has run; asks for the frame that draws it armed.
// Losing the focus (or being hidden) disarms it and starts the clock anew:
// the second must be one continuous second of the review in front.
void arm_review(GuiApp& app, screen::Review& review, const FrameInput& input) {
    if (!input.focused || input.focus_lost) {
        review.watched_since.reset();
        review.armed_frame = 0;
        review.armed_at.reset();
        review.delete_press_at.reset();
        if (!input.focused) return;
    }
    if (review.armed_frame != 0) return;
    const auto now = app.now();
    if (!review.watched_since && input.focused) review.watched_since = now;
    if (!review.watched_since) return;
    if (now - *review.watched_since >= ARM_DELAY) {
        review.armed_frame = app.frames;
        return;
    }
    app.wake_at = *review.watched_since + ARM_DELAY;
}

}  // namespace

void draw_review(GuiApp& app, screen::Review& review, const FrameInput& input, std::optional<Screen>& next_screen) {
    const Plan& plan = review.plan;
    arm_review(app, review, input);
    draw_review_summary(app, plan);
    space(6, app.scale);
    draw_review_lists(app, review);
    review.show_all_focused |= app.frame_state->section_focused;
    space(8, app.scale);
    const ReviewChoice choice = draw_review_buttons(app, review, input);

    if (choice.cancel || input.escape_presses > 0) next_screen = screen::Drop{};
    // Decided after Cancel, so a click here wins over Escape in the same frame.
    if (choice.confirm) start_run(app, review, next_screen);
}

}  // namespace quelm::screens
