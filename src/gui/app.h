#pragma once
// The window's application record and its frame function, independent of the
// platform shell: the shell feeds one FrameInput per frame and renders what
// draw_frame described. Tests drive it with an ImGui context and no renderer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/path.h"
#include "plan/plan.h"
#include "plan/trash.h"
#include "quelm_version.h"
#include "wipe/run.h"

struct ImFont;
struct ImDrawData;

namespace quelm {

class FileChooser;

inline constexpr std::string_view VERSION = QUELM_VERSION;
// The maker's home page, opened by the footer link.
inline constexpr std::string_view MAKER_ADDRESS = "https://brovant.com";

// The laid-out lists of a screen, made when it is first drawn (screens.h).
struct ListCache;

// A drop being planned on a thread of its own: what planning has found so
// far, a stop the window may ask for, and the plan once it is made.
struct PlanningJob {
    PlanningWatch watch;
    std::mutex mutex;
    std::condition_variable planned;  // notified when `plan` is set
    std::optional<Plan> plan;
    // Set with `plan` when the trash was planned: what it holds, for the review.
    std::shared_ptr<const TrashContents> trash;
};

namespace screen {
struct Drop {};
struct Planning {
    std::shared_ptr<PlanningJob> job;
    // The count on the line, taken anew once per PLANNING_REDRAW: the frames
    // of one wake draw the same picture, and so settle.
    std::uint64_t items_shown = 0;
    std::chrono::steady_clock::time_point count_due{};
};
struct Review {
    Plan plan;
    std::shared_ptr<ListCache> lists;
    // What this review has seen; a new review starts with none of it, so a
    // press or a focus meant for another never acts here.
    std::optional<std::chrono::steady_clock::time_point> watched_since{};  // focused on screen without a break since
    std::uint64_t armed_frame = 0;  // the frame "Delete permanently" was first drawn enabled; 0: not yet
    // When the first frame that shows it armed was presented: only input
    // stamped after that counts toward it.
    std::optional<std::chrono::steady_clock::time_point> armed_at{};
    std::uint64_t delete_press_frame = 0;  // the frame a pointer press on it began; 0: none
    std::optional<std::chrono::steady_clock::time_point> delete_press_at{};  // that press's stamp
    bool show_all_focused = false, cancel_focused = false;  // had the keyboard focus
    // The trash this plan was made of; none: given paths.
    std::shared_ptr<const TrashContents> trash{};
    bool verify = false;  // "Verify on the disk": off on every new review, never kept
};
struct Deleting {
    std::shared_ptr<Progress> progress;
    bool drop_refused = false;  // something was dropped or chosen meanwhile: say that it was not taken
    // The trash being emptied: its caches are written anew once the run is over.
    std::shared_ptr<const TrashContents> trash{};
};
struct Done {
    Outcome outcome;
    std::shared_ptr<ListCache> lists;
    // The trash that was emptied: a failure names where its item came from.
    std::shared_ptr<const TrashContents> trash{};
};
}  // namespace screen
using Screen = std::variant<screen::Drop, screen::Planning, screen::Review, screen::Deleting, screen::Done>;

// What the shell collected since the previous frame.
struct FrameInput {
    bool hovering = false;            // files are being dragged over the window now
    std::vector<PathString> dropped;  // items dropped since the last frame, in order
    int escape_presses = 0;           // Escape key-down events since the last frame
    int tab_steps = 0;                // Tab presses, less those with Shift
    int enter_presses = 0;            // Enter key-down events (not repeats)
    int space_presses = 0;            // Space key-down events (not repeats)
    bool focused = true;              // the window has the keyboard focus, and is shown
    bool focus_lost = false;          // it lost the focus since the last frame, even if it has it again
    // When the event this frame takes happened (or reached the shell); nullopt: the frame took none.
    std::optional<std::chrono::steady_clock::time_point> event_at{};
};

// One thing the user did, as the shell received it.
struct InputEvent {
    enum class Kind { Tab, BackTab, Enter, Space, Escape, ButtonDown, ButtonUp, Drop };
    Kind kind = Kind::Tab;
    int button = 0;                 // ButtonDown, ButtonUp: 0 left, 1 right, 2 middle
    float x = 0.0f, y = 0.0f;       // ButtonDown, ButtonUp: where the pointer was
    std::vector<PathString> paths;  // Drop
    // When it happened, where the system says (Win32 GetMessageTime), else
    // when the shell received it: never when a frame handles it.
    std::chrono::steady_clock::time_point at{};
};

// The keys, pointer buttons and drops that arrived since the last frame, in
// their order. Each frame takes one, so a focus move always takes effect
// before the press that came after it, however many arrive between two
// frames (a stalled process, a fast typist).
class InputQueue {
public:
    void push(InputEvent event) { events_.push_back(std::move(event)); }
    bool empty() const { return events_.empty(); }
    // The input of the next frame: the first event waiting, if any.
    FrameInput next();
    // The pointer buttons as the events taken so far leave them.
    bool button_down(int button) const { return button >= 0 && button < 3 && down_[button]; }
    // Where the pointer was at the button event the last frame took; nullopt:
    // that frame took none, the pointer is where it is now.
    std::optional<std::pair<float, float>> pointer() const { return pointer_; }
    // The window lost the focus: a button held then is released.
    void release_buttons();

private:
    std::deque<InputEvent> events_;
    bool down_[3] = {};
    std::optional<std::pair<float, float>> pointer_;
};

// Call after the backend's NewFrame and before ImGui::NewFrame: ImGui sees
// the pointer buttons as `queue` has them, and no keys at all. The window's
// keys act through FrameInput alone: ImGui's own keyboard navigation (arrows,
// Home/End, Page Up/Down, Space) never focuses or presses anything.
void feed_imgui(const InputQueue& queue);
// The same for a frame fed without a queue: no keys reach ImGui.
void hide_keys_from_imgui();

// How long a new review is on the screen, with the window focused, before
// "Delete permanently" can be pressed: a click or key meant for what was
// there before cannot land on it.
inline constexpr auto ARM_DELAY = std::chrono::milliseconds(1000);

// Fonts the shell loaded into the atlas; a null entry falls back to the default font.
struct Fonts {
    ImFont* body = nullptr;
    ImFont* small = nullptr;
    ImFont* mono = nullptr;
    ImFont* heading = nullptr;
    ImFont* size16 = nullptr;
    ImFont* size18 = nullptr;
    ImFont* size20 = nullptr;
    unsigned generation = 0;  // new with every atlas: what was laid out in the old one is stale
};

// Characters that were to be drawn but that the font in use lacked: the shell
// looks for fonts that have them and rebuilds the atlas.
struct GlyphWants {
    std::set<char32_t> chars;
    unsigned version = 0;  // grows whenever a character is added
    void add(char32_t c) {
        if (chars.insert(c).second) ++version;
    }
};

// What the frame being drawn gathers as it goes (Tab's stops, its key presses).
struct FrameState;

// Starts the run of a confirmed plan on its worker, with the disk it deletes on.
using RunStarter = std::function<bool(Plan, std::shared_ptr<Progress>, RepaintRequest)>;
// Plans a drop on the file system and protected locations it was given.
using PlanPaths = std::function<Plan(const std::vector<PathString>&, PlanningWatch&)>;
using TrashReader = std::function<TrashContents()>;
using TrashPlanner = std::function<Plan(const TrashContents&, PlanningWatch&)>;
using TrashCacheWriter = std::function<void(const TrashContents&)>;
// Starts `body` away from the window's thread; false where no thread could be started.
using PlanningStarter = std::function<bool(std::function<void()> body)>;

// Plans on a detached thread of its own (the shells' PlanningStarter).
bool start_planning_thread(std::function<void()> body);

// A drop that is planned within this time shows its review at once, without
// the planning line flashing up first.
inline constexpr auto PLANNING_GRACE = std::chrono::milliseconds(30);
// While a drop is planned, the line that counts its items is drawn this often.
inline constexpr auto PLANNING_REDRAW = std::chrono::milliseconds(50);

struct GuiApp {
    std::optional<std::string> message;
    Screen screen;
    bool link_hovered = false;

    // Wiring from the shell.
    RepaintRequest repaint = [] {};
    Fonts fonts;
    float scale = 1.0f;  // logical to physical pixels
    GlyphWants glyph_wants;
    // The worker and disk a confirmed plan is deleted with, and the planner of
    // drops: given by the shell (the real ones) or a test; none of them is
    // taken from the system here. Called on the thread `start_planning` gives it.
    RunStarter start_worker;
    std::function<void()> open_link;  // empty: open_maker_page
    PlanPaths plan_paths;
    // The Recycle Bin / Trash behind "Empty trash securely": what it holds,
    // its plan, and its caches written anew after the run; given like the
    // planner. The first two are called where a drop is planned.
    TrashReader read_trash_contents;
    TrashPlanner plan_trash_contents;
    TrashCacheWriter rewrite_trash_caches;
    // "Empty trash securely" was pressed: planned at the next frame's start.
    bool trash_asked = false;
    // Where a drop is planned; empty: on the window's thread, before load_paths returns.
    PlanningStarter start_planning;
    // The system's file chooser behind the drop area's buttons; none: no buttons.
    std::shared_ptr<FileChooser> chooser;

    std::shared_ptr<ListCache> drop_lines;  // the drop area's text, laid out

    // Rows of the scrolling lists that the last frame drew (the rest were clipped).
    int list_rows_drawn = 0;
    int list_rows_continued = 0;  // of those, rows that continue a wrapped line

    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::uint64_t frames = 0;  // frames drawn so far
    std::shared_ptr<FrameState> frame_state;  // the last frame's, made afresh by draw_frame
    // When the shell must draw a frame even without input (a review's Delete
    // button arming); nullopt: only on input or a repaint request.
    std::optional<std::chrono::steady_clock::time_point> wake_at;
    // Set when the window cannot go on: the shell closes it and hands this
    // error back to the program around it.
    std::optional<std::string> fatal;
};

// Plans `paths` and switches to the review, or to the drop area with a
// message; while the plan takes longer than PLANNING_GRACE, to the planning
// line first. A drop being planned before is stopped and forgotten.
void load_paths(GuiApp& app, const std::vector<PathString>& paths);
// The same for this user's Recycle Bin / Trash; an empty one gives the drop
// area "The trash is empty.".
void load_trash(GuiApp& app);

// The user asks to close the window. During a run the first request stops the
// run at its next chunk and the window stays to show the result; a second
// request during the run, or any outside one, may close (a drop being
// planned is stopped). Returns true when the window may close now.
bool request_close(GuiApp& app);

// A stop asked from outside the window (a signal; on Windows a console's
// Ctrl-C or close), acted on by the shell's loop on its own thread.
struct OutsideStop {
    bool seen = false;         // acted on already
    bool run_stopped = false;  // it stopped a run: the result is reported
    bool reported = false;
};
// Acts on a stop request: during a run it stops the run at its next chunk, as
// a close does, and the window stays for the result; otherwise the window is
// to close. Returns true when the window must close.
bool take_outside_stop(GuiApp& app, OutsideStop& stop);
// The result of the run an outside stop ended, once, when it is in; else null.
const Outcome* stopped_run_result(const GuiApp& app, OutsideStop& stop);

// Describes one whole frame; call between ImGui::NewFrame and ImGui::Render.
void draw_frame(GuiApp& app, const FrameInput& input);
// The shell presented the frame just drawn (after the swap): arms what that
// frame showed armed from now on.
void frame_presented(GuiApp& app);

// A digest of everything a frame drew: two frames with the same digest look the same.
std::uint64_t draw_digest(const ImDrawData* data);

// Repaints that the worker asks for are drawn at most this often (ms): a
// counter that moves twice a second reads as steady progress, and a
// frame of a software renderer costs more CPU than deleting a small file.
inline constexpr int REPAINT_INTERVAL_MS = 500;

// Whether a run is going on whose result is not in yet: its repaints are paced.
bool run_in_progress(const GuiApp& app);

// Frames a wake needs at most; ImGui settles within three (a click decided in
// one frame, drawn in the next, confirmed by a third).
inline constexpr int SETTLE_CAP = 8;

// Draws frames until the picture has settled: two frames in a row with the
// same draw data, or `cap` frames, or until `pending` says that a new wake
// is due anyway (it will draw the rest). `frame` draws one and returns its
// draw data. Returns the number of frames drawn. No input is read in
// between, so a change decided in one frame is always drawn by a later one.
template <typename Frame, typename Pending>
int draw_until_settled(Frame&& frame, int cap, Pending&& pending) {
    std::uint64_t last = draw_digest(frame());
    int drawn = 1;
    while (drawn < cap && !pending()) {
        std::uint64_t next = draw_digest(frame());
        ++drawn;
        if (next == last) break;
        last = next;
    }
    return drawn;
}
template <typename Frame>
int draw_until_settled(Frame&& frame, int cap = SETTLE_CAP) {
    return draw_until_settled(frame, cap, [] { return false; });
}

// The progress bar's fraction: bytes when the plan has any, else entries; at most 1.
float progress_fraction(std::uint64_t done, std::uint64_t total, std::uint64_t bytes_done, std::uint64_t bytes_total);
// "75%": the fraction times 100, truncated.
std::string percent_text(float fraction);

// Opens MAKER_ADDRESS in the browser without waiting; failures are ignored.
void open_maker_page();

// ImGui settings the window relies on: nothing persisted, keyboard navigation.
void configure_imgui();

}  // namespace quelm
