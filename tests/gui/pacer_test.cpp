// The window's loop, driven by a fake clock and fake waits: when it reads
// events, how long it waits and when it draws.
#include "gui/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/real_app.h"
#include "wipe/run.h"

namespace quelm {
namespace {

using std::chrono::milliseconds;
using Ms = milliseconds;

// Events that arrive at given times on a clock that moves only by waiting.
// A wait ends at the first arrival within it, or when its timeout has passed;
// a wait without a timeout and nothing more to come closes the window (the
// test is over).
class FakeEvents final : public PacedEvents {
public:
    struct Arrival {
        Ms at;
        std::function<void()> act;
    };

    PacerClock::time_point now() override { return start + elapsed; }
    bool poll() override {
        spin_guard();
        log.push_back("poll");
        return take_arrived();
    }
    bool wait(std::optional<PacerClock::duration> timeout) override {
        spin_guard();
        log.push_back(timeout ? "wait " + std::to_string(std::chrono::duration_cast<Ms>(*timeout).count()) + " ms"
                              : "wait forever");
        if (!arrivals.empty() && (!timeout || arrivals.front().at <= elapsed + *timeout)) {
            elapsed = std::max<PacerClock::duration>(elapsed, arrivals.front().at);
        } else if (timeout) {
            elapsed += *timeout;
        } else {
            closed = true;
            return false;
        }
        return take_arrived();
    }
    bool closing() override { return closed; }
    void close() override { closed = true; }

    // Milliseconds since the start.
    long long ms() const { return std::chrono::duration_cast<Ms>(elapsed).count(); }

    const PacerClock::time_point start{std::chrono::hours(1)};
    PacerClock::duration elapsed{};
    std::deque<Arrival> arrivals;  // in the order of their times
    std::vector<std::string> log;
    bool closed = false;

private:
    // A loop that reads events over and over without the clock moving ends the test.
    void spin_guard() {
        if (log.size() >= 1000) {
            ADD_FAILURE() << "the loop spins: " << log.size() << " reads of events";
            closed = true;
        }
    }
    bool take_arrived() {
        bool any = false;
        while (!arrivals.empty() && arrivals.front().at <= elapsed) {
            auto act = std::move(arrivals.front().act);
            arrivals.pop_front();
            act();
            any = true;
        }
        return any;
    }
};

InputEvent key(InputEvent::Kind kind) { return InputEvent{kind, 0, 0.0f, 0.0f, {}}; }

struct PacerTest : ::testing::Test {
    // Runs the loop to its end; every frame takes one queued event, as the shells' frames do.
    void run() {
        auto frame = [this]() -> const ImDrawData* {
            frames.push_back(events.ms());
            queue.next();
            if (app.wake_at && events.now() >= *app.wake_at) app.wake_at.reset();
            return nullptr;
        };
        run_paced(events, gate, app, queue, frame, [this] { return after_wake(); });
    }
    // The times of the frames drawn after the first wake.
    std::vector<long long> frames_after_start() const {
        std::vector<long long> out;
        for (long long t : frames)
            if (t > 0) out.push_back(t);
        return out;
    }
    void start_run() { app.screen = screen::Deleting{progress}; }
    void end_run() {
        std::lock_guard<std::mutex> lock(progress->mutex);
        progress->result = Outcome{};
    }
    bool timed_wait_logged() const {
        for (const std::string& entry : events.log)
            if (entry.rfind("wait ", 0) == 0 && entry != "wait forever") return true;
        return false;
    }

    FakeEvents events;
    RepaintGate gate{[] {}};
    test::RealApp app;
    InputQueue queue;
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    std::vector<long long> frames;  // when each frame was drawn, ms since the start
    std::function<bool()> after_wake = [] { return false; };
};

TEST_F(PacerTest, IdleItWaitsForeverAndDrawsNothing) {
    run();
    EXPECT_EQ(events.log, (std::vector<std::string>{"wait forever"}));
    EXPECT_TRUE(frames_after_start().empty());
}

TEST_F(PacerTest, QueuedInputIsTakenOneAFrameWithoutWaiting) {
    events.arrivals.push_back({Ms(10), [this] {
                                   queue.push(key(InputEvent::Kind::Tab));
                                   queue.push(key(InputEvent::Kind::Tab));
                                   queue.push(key(InputEvent::Kind::Enter));
                               }});
    run();
    EXPECT_EQ(events.log, (std::vector<std::string>{"wait forever", "poll", "poll", "wait forever"}));
    const auto drawn = frames_after_start();
    ASSERT_GE(drawn.size(), 3u);
    for (long long t : drawn) EXPECT_EQ(t, 10) << "drawn as the input came, no wait in between";
    EXPECT_TRUE(queue.empty());
}

TEST_F(PacerTest, WakeAtWakesTheWindowAtThatTime) {
    app.wake_at = events.start + Ms(300);
    run();
    EXPECT_EQ(events.log, (std::vector<std::string>{"wait 300 ms", "wait forever"}));
    ASSERT_FALSE(frames_after_start().empty());
    EXPECT_EQ(frames_after_start().front(), 300);
}

TEST_F(PacerTest, InputBeforeWakeAtIsDrawnAndTheRestOfTheWaitFollows) {
    app.wake_at = events.start + Ms(300);
    events.arrivals.push_back({Ms(100), [this] { queue.push(key(InputEvent::Kind::Tab)); }});
    run();
    ASSERT_GE(events.log.size(), 2u);
    EXPECT_EQ(events.log[0], "wait 300 ms");
    EXPECT_EQ(events.log[1], "wait 200 ms") << "the wait ends at wake_at, not 300 ms after the input";
    const auto drawn = frames_after_start();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 100);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), 300), drawn.end());
}

TEST_F(PacerTest, ARepaintOutsideARunIsDrawnAtOnce) {
    events.arrivals.push_back({Ms(10), [this] { gate.request(); }});
    run();
    EXPECT_FALSE(timed_wait_logged());
    const auto drawn = frames_after_start();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 10);
    EXPECT_FALSE(gate.wanted()) << "the request is answered";
}

// Progress requests during a run: each drawn no sooner than the interval
// after the wake before it, in waits of at most a slice.
TEST_F(PacerTest, ARunsProgressIsDrawnNoSoonerThanTheIntervalAfterTheLastWake) {
    start_run();
    events.arrivals.push_back({Ms(10), [this] { gate.request(); }});
    events.arrivals.push_back({Ms(600), [this] { gate.request(); }});
    events.arrivals.push_back({Ms(700), [this] { gate.request(); }});  // answered by the same wake
    run();
    ASSERT_FALSE(frames_after_start().empty());
    EXPECT_EQ(frames_after_start().front(), REPAINT_INTERVAL_MS);
    std::vector<long long> wakes;
    for (long long t : frames_after_start())
        if (wakes.empty() || wakes.back() != t) wakes.push_back(t);
    EXPECT_EQ(wakes, (std::vector<long long>{REPAINT_INTERVAL_MS, 2 * REPAINT_INTERVAL_MS}));
    for (const std::string& entry : events.log) {
        if (entry == "wait forever" || entry == "poll") continue;
        EXPECT_LE(std::stoi(entry.substr(5)), PACE_SLICE.count()) << entry;
    }
}

TEST_F(PacerTest, AProgressRequestAfterInputWaitsForTheIntervalFromThatInput) {
    start_run();
    events.arrivals.push_back({Ms(300), [this] { queue.push(key(InputEvent::Kind::Tab)); }});
    events.arrivals.push_back({Ms(400), [this] { gate.request(); }});
    run();
    std::vector<long long> wakes;
    for (long long t : frames_after_start())
        if (wakes.empty() || wakes.back() != t) wakes.push_back(t);
    EXPECT_EQ(wakes, (std::vector<long long>{300, 300 + REPAINT_INTERVAL_MS}));
}

// The run's result asks for a repaint that the pending request swallows: the
// paced wait still ends within a slice of it.
TEST_F(PacerTest, TheRunsResultIsNotDelayed) {
    start_run();
    events.arrivals.push_back({Ms(10), [this] { gate.request(); }});
    events.arrivals.push_back({Ms(120), [this] {
                                   end_run();
                                   gate.request();
                               }});
    run();
    const auto drawn = frames_after_start();
    ASSERT_FALSE(drawn.empty());
    EXPECT_GE(drawn.front(), 120);
    EXPECT_LE(drawn.front(), 120 + PACE_SLICE.count());
    EXPECT_FALSE(run_in_progress(app));
}

TEST_F(PacerTest, AWakeThatMustCloseTheWindowClosesItWithoutDrawing) {
    events.arrivals.push_back({Ms(10), [this] {
                                   queue.push(key(InputEvent::Kind::Tab));
                                   after_wake = [] { return true; };
                               }});
    run();
    EXPECT_TRUE(events.closed);
    EXPECT_TRUE(frames_after_start().empty());
    EXPECT_EQ(events.log, (std::vector<std::string>{"wait forever"}));
}

}  // namespace
}  // namespace quelm
