#pragma once
// The window's loop, the same for every shell: when it reads events, how
// long it waits, and when it draws. A shell supplies only its event
// primitives (PacedEvents) and a way to wake its wait from another thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct ImDrawData;

namespace quelm {

struct GuiApp;
class InputQueue;
struct WindowHooks;

using PacerClock = std::chrono::steady_clock;

// Repaint requests come from other threads (the worker, the file chooser, a
// stop request) and may come after the window is gone: the gate is shut
// before it goes. Requests made before the loop has answered the last one
// wake it only once.
class RepaintGate {
public:
    // `wake_loop` ends the loop's wait from any thread (an empty event, a posted message).
    explicit RepaintGate(std::function<void()> wake_loop) : wake_loop_(std::move(wake_loop)) {}

    // From any thread: a frame is wanted.
    void request() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_ && !wanted_.exchange(true)) wake_loop_();
    }
    // No request reaches the window from now on.
    void shut() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    bool wanted() const { return wanted_.load(); }
    // The loop answers the request: the next one wakes it again.
    void answered() { wanted_ = false; }

private:
    std::mutex mutex_;
    bool open_ = true;
    std::atomic<bool> wanted_{false};
    std::function<void()> wake_loop_;
};

// A shell's events and clock, as the loop uses them. `poll` and `wait`
// handle (dispatch) what they read and say whether any of it asks for a
// frame; timers of the system, which change nothing on the screen, do not.
class PacedEvents {
public:
    virtual ~PacedEvents() = default;
    virtual PacerClock::time_point now() = 0;
    // Handles the events waiting, waiting for none.
    virtual bool poll() = 0;
    // Waits until an event comes or `timeout` has passed (nullopt: however
    // long it takes), then handles what is waiting.
    virtual bool wait(std::optional<PacerClock::duration> timeout) = 0;
    // The window is closing: the loop ends.
    virtual bool closing() = 0;
    // The window must close (a stop request outside a run, a fatal error).
    virtual void close() = 0;
};

// A run's progress is drawn at most once an interval; what else comes meanwhile
// is drawn by the same wake. A wait is made in slices of at most this, so the
// run's result, which asks for no further wake, ends it.
inline constexpr auto PACE_SLICE = std::chrono::milliseconds(50);

// Reads events and draws until the window closes. Each wake (input, a
// repaint request, the app's wake_at) is drawn until the picture has
// settled; events are read only between wakes, so a change decided in a
// frame is always drawn, and none is lost in between. Keys, buttons and
// drops waiting in `queue` are taken one a frame without waiting. A repaint
// request during a run waits until REPAINT_INTERVAL_MS after the last wake;
// the run's result does not. `frame` draws one frame and returns what it drew;
// `after_wake` acts on what a wake brought and says whether the window must close.
void run_paced(PacedEvents& events, RepaintGate& gate, const GuiApp& app, const InputQueue& queue,
               const std::function<const ImDrawData*()>& frame, const std::function<bool()>& after_wake);

// Stop requests from outside (signals; a console's Ctrl-C or close) from now
// on: a thread of its own passes each on to the loop as a repaint request.
// The function returned acts on what a wake brought: a stop request, which
// during a run stops it as a close does and hands on its result once it is
// in, else closes the window; or a fatal error. It says whether the window
// must close.
std::function<bool()> answer_outside_stops(GuiApp& app, const WindowHooks& hooks, std::shared_ptr<RepaintGate> gate);

}  // namespace quelm
