/*
 * Runs the window as a state machine: app.screen holds one of drop area, planning, review,
 * deleting or done, and draw_frame draws it and then switches to the next. Paths from a drop or
 * the chooser go through load_paths, which plans them on another thread and shares a PlanningJob
 * with it, guarded by the job's mutex. InputQueue hands a shell's events out one per frame, and
 * feed_imgui passes the mouse state on to Dear ImGui while keys travel in FrameInput. The
 * remaining functions handle closing, outside stops, progress figures and a digest of what was
 * drawn.
 */
#include "gui/app.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <utility>

#include "gui/chooser.h"
#include "gui/screens.h"
#include "gui/window.h"
#include "os/fnv1a.h"
#include "os/process.h"

namespace quelm {

using screens::draw_drop_area;
using screens::draw_footer;
using screens::draw_planning;
using screens::draw_progress;
using screens::draw_result;
using screens::draw_review;
using screens::forget_keyboard_focus;
using screens::move_focus;
using screens::or_default;
using screens::stop_planning;
using screens::take_plan;

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// What a closed chooser gave goes where a drop goes; a run in progress ignores it.
void take_chosen(GuiApp& app) {
    // The result is taken before the screen is checked, so one that arrives during a run is
    // discarded and does not turn up after it.
    std::optional<Chosen> chosen = app.chooser->take();
    if (!chosen || std::holds_alternative<screen::Deleting>(app.screen)) return;
    if (!chosen->paths.empty()) {
        load_paths(app, chosen->paths);
        forget_keyboard_focus();
    } else if (!chosen->error.empty() && std::holds_alternative<screen::Drop>(app.screen)) {
        // An error is shown only on the drop area; on any other screen it is dropped.
        app.message = chosen->error;
    }
}

}  // namespace

// Returns whether the window may close now. Planning is told to stop in every case, but only a
// deletion can hold the window open.
bool request_close(GuiApp& app) {
    stop_planning(app);
    auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    if (deleting == nullptr) return true;
    // The first close stops the run; a second one does not wait for it.
    return deleting->progress->stop.exchange(true);
}

// Acts on the first call only; later ones return false. True means the window can close at once,
// while false with run_stopped set means the run was asked to stop and its result is still to
// come.
bool take_outside_stop(GuiApp& app, OutsideStop& stop) {
    if (stop.seen) return false;
    stop.seen = true;
    if (!run_in_progress(app)) return true;
    stop.run_stopped = true;
    return request_close(app);
}

// Hands out the outcome of a run stopped from outside once, as soon as the done screen is reached.
// The pointer refers into app.screen, so it is valid only until the screen changes.
const Outcome* stopped_run_result(const GuiApp& app, OutsideStop& stop) {
    if (!stop.run_stopped || stop.reported) return nullptr;
    const auto* done = std::get_if<screen::Done>(&app.screen);
    if (!done) return nullptr;
    stop.reported = true;
    return &done->outcome;
}

namespace {


// Counts threads, not screens: a cancelled planning stays in the count until its body has
// returned.
std::atomic<int> plannings_running{0};
// 2u << 20 is 2097152 bytes, or 2 MiB.
constexpr std::size_t PLANNING_STACK = 2u << 20;

}  // namespace

bool start_planning_thread(std::function<void()> body) {
    // Counted before the thread exists, so window_plannings_in_flight cannot read zero between the
    // start and the thread's first step.
    ++plannings_running;
    auto counted = [body = std::move(body)] {
        // The destructor takes the count back after body() has returned, on whichever path it
        // leaves.
        struct Running {
            ~Running() { --plannings_running; }
        } running;
        body();
    };
    if (os::start_detached_thread(std::move(counted), PLANNING_STACK)) return true;
    // No thread was started, so nothing else would undo the increment.
    --plannings_running;
    return false;
}

bool window_plannings_in_flight() { return plannings_running.load() != 0; }

void load_paths(GuiApp& app, const std::vector<PathString>& paths) {
    // A drop replaces the one being planned, as it replaces a review.
    stop_planning(app);
    // Shared between the screen and the thread, so the job stays alive for whichever finishes
    // last.
    auto job = std::make_shared<PlanningJob>();
    // Copies what it needs from app and does not refer to it, because the thread may still run
    // after the screen, or the app itself, has gone.
    auto body = [job, paths, plan_paths = app.plan_paths, repaint = app.repaint] {
        Plan plan = plan_paths(paths, job->watch);
        {
            // The lock covers only the store, not the planning, so the window thread never waits
            // here for long.
            std::lock_guard<std::mutex> lock(job->mutex);
            job->plan = std::move(plan);
        }
        job->planned.notify_all();
        repaint();
    };
    // Without a starter, or if the thread fails to start, the same body runs right here and the
    // caller blocks until the plan is ready. The starter gets a copy, so body can still be called.
    if (!app.start_planning || !app.start_planning(body)) body();
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        // Gives a small plan a moment to finish, so it need not flash the planning screen. The
        // predicate is tested first, so a plan already made here, or before the wait began, causes
        // no delay.
        job->planned.wait_for(lock, PLANNING_GRACE, [&] { return job->plan.has_value(); });
    }
    // Set even when the plan is ready, so that take_plan finds fast and slow plans in the same
    // place; draw_frame calls it again on later frames.
    app.screen = screen::Planning{std::move(job)};
    take_plan(app);
}

void draw_frame(GuiApp& app, const FrameInput& input) {
    app.frame_state = std::make_shared<FrameState>();
    app.frame_state->key_presses = input.enter_presses + input.space_presses;
    app.list_rows_drawn = 0;
    app.list_rows_continued = 0;
    // A wake lasts for one frame: a screen that wants another must ask again while it is drawn.
    app.wake_at.reset();
    ++app.frames;
    if (!input.dropped.empty()) {
        if (auto* deleting = std::get_if<screen::Deleting>(&app.screen)) {
            // A running deletion keeps its screen; the drop is only noted there and its paths are
            // not loaded.
            deleting->drop_refused = true;
        } else {
            load_paths(app, input.dropped);
            forget_keyboard_focus();
        }
    }
    if (app.chooser) take_chosen(app);
    // Nothing focused on the new screen: a key meant for the planning line cannot act there.
    if (take_plan(app)) forget_keyboard_focus();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* small = or_default(app.fonts.small);
    float footer_height = small->FontSize + 2 * style.WindowPadding.y;
    // With a work area of 600, a font of 13 and padding of 8, the footer is 29 high and starts 571
    // down. In a window lower than the footer, the maximum keeps the top at 0 and the central
    // height from going negative.
    float footer_top = viewport->WorkPos.y + std::max(0.0f, viewport->WorkSize.y - footer_height);

    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, footer_top));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, footer_height));
    ImGui::Begin("status", nullptr, PANEL_FLAGS);
    draw_footer(app);
    ImGui::End();

    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, footer_top - viewport->WorkPos.y));
    ImGui::Begin("central", nullptr, PANEL_FLAGS);
    // Lines that may outgrow the window wrap at its edge; the drop area lays
    // out its text itself.
    ImGui::PushTextWrapPos(0.0f);
    // The draw functions put a new screen here instead of assigning app.screen, since they are
    // still working on a reference into it.
    std::optional<Screen> next_screen;
    if (std::holds_alternative<screen::Drop>(app.screen)) {
        draw_drop_area(app, input);
    } else if (auto* planning = std::get_if<screen::Planning>(&app.screen)) {
        draw_planning(app, *planning, input, next_screen);
    } else if (auto* review = std::get_if<screen::Review>(&app.screen)) {
        draw_review(app, *review, input, next_screen);
    } else if (auto* deleting = std::get_if<screen::Deleting>(&app.screen)) {
        draw_progress(app, *deleting, next_screen);
    } else if (auto* done = std::get_if<screen::Done>(&app.screen)) {
        draw_result(app, *done, next_screen);
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
    // The old screen's payload goes only now, after it was drawn in full.
    if (next_screen) {
        app.screen = std::move(*next_screen);
        forget_keyboard_focus();
    } else {
        // Tab steps apply only if the screen stayed, as the widgets they would move between are
        // otherwise gone.
        move_focus(app, input.tab_steps);
    }
}

// Equal draw data gives equal digests within a run, so two frames can be compared without
// rendering them. Null or invalid data gives the hash's starting value.
std::uint64_t draw_digest(const ImDrawData* data) {
    // Over the vertices, indices and commands of every list.
    os::Fnv1a hash;
    auto mix = [&hash](const void* bytes, std::size_t size) { hash.mix(bytes, size); };
    if (!data || !data->Valid) return hash.value();
    mix(&data->DisplayPos, sizeof data->DisplayPos);
    mix(&data->DisplaySize, sizeof data->DisplaySize);
    mix(&data->CmdListsCount, sizeof data->CmdListsCount);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
        mix(list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Commands are mixed field by field, because hashing the whole struct would bring in
            // padding and callback pointers that say nothing about the picture.
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return hash.value();
}

// The deleting screen alone does not mean a run: once its result is stored under the mutex, the
// run is over even if that screen is still showing.
bool run_in_progress(const GuiApp& app) {
    const auto* deleting = std::get_if<screen::Deleting>(&app.screen);
    if (!deleting) return false;
    std::lock_guard<std::mutex> lock(deleting->progress->mutex);
    return !deleting->progress->result;
}

float progress_fraction(std::uint64_t done, std::uint64_t total, std::uint64_t bytes_done, std::uint64_t bytes_total) {
    // Bytes decide when there are any, otherwise items: 3 of 4 items with no bytes gives 0.75. A
    // total of 0 counts as 1, giving 0 for an empty run, and the minimum caps 120 of 100 bytes at
    // 1.
    float fraction = bytes_total > 0 ? static_cast<float>(bytes_done) / static_cast<float>(bytes_total)
                                     : static_cast<float>(done) / static_cast<float>(std::max<std::uint64_t>(total, 1));
    return std::min(fraction, 1.0f);
}

// The conversion cuts off and does not round, so 0.999 reads 99%.
std::string percent_text(float fraction) { return std::to_string(static_cast<std::uint64_t>(fraction * 100.0f)) + "%"; }

// Hands out at most one event per call, so a press and its release land in different frames and
// Dear ImGui sees both.
FrameInput InputQueue::next() {
    FrameInput input;
    // A position belongs to the button event just handed out; for any other event pointer() is
    // empty.
    pointer_.reset();
    if (events_.empty()) return input;
    InputEvent event = std::move(events_.front());
    events_.pop_front();
    using Kind = InputEvent::Kind;
    switch (event.kind) {
        case Kind::Tab:
            input.tab_steps = 1;
            break;
        case Kind::BackTab:
            input.tab_steps = -1;
            break;
        case Kind::Enter:
            input.enter_presses = 1;
            break;
        case Kind::Space:
            input.space_presses = 1;
            break;
        case Kind::Escape:
            input.escape_presses = 1;
            break;
        case Kind::ButtonDown:
        case Kind::ButtonUp:
            // Other buttons have no slot in down_, so the range check keeps the index inside the
            // three tracked ones.
            if (event.button >= 0 && event.button < 3) down_[event.button] = event.kind == Kind::ButtonDown;
            pointer_ = std::make_pair(event.x, event.y);
            break;
        case Kind::Drop:
            input.dropped = std::move(event.paths);
            break;
    }
    return input;
}

void InputQueue::release_buttons() {
    for (int button = 0; button < 3; ++button) {
        // The position -FLT_MAX is Dear ImGui's value for no mouse, so the release hits no widget
        // and does not count as a click. down_ changes only when next() hands the event out.
        if (down_[button]) push(InputEvent{InputEvent::Kind::ButtonUp, button, -FLT_MAX, -FLT_MAX, {}});
    }
}

// Clears the keys so that Dear ImGui's own navigation does not also act on a press that FrameInput
// already carries. It has to run after anything that fills the key state and before the new frame.
void hide_keys_from_imgui() {
    ImGuiIO& io = ImGui::GetIO();
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

void feed_imgui(const InputQueue& queue) {
    ImGuiIO& io = ImGui::GetIO();
    for (int button = 0; button < 3; ++button) io.MouseDown[button] = queue.button_down(button);
    // A button event brings the place where it happened, so a click lands there even if the mouse
    // has since moved; without one the current position stays.
    if (auto at = queue.pointer()) io.MousePos = ImVec2(at->first, at->second);
    hide_keys_from_imgui();
}

void open_maker_page() { os::open_web_address(MAKER_ADDRESS); }

void configure_imgui() {
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep Dear ImGui from writing its settings and log files to the working directory.
    // A context must exist before this is called.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
}

}  // namespace quelm
