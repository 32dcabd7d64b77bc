#include "platform/event_pump.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_handler.hpp"

namespace qmk::test {
namespace {

using namespace std::chrono_literals;

// A window system played by the test: each dispatch runs the next scripted step, each wait
// answers from a script of its own, and every wake-up is counted.
class ScriptedPump final : public EventPump {
public:
    std::vector<std::function<bool()>> dispatches; // one per pass; true: keep going
    std::function<bool(std::optional<MonoInstant>)> on_wait = [](auto) { return true; };
    std::vector<std::optional<MonoInstant>> waits;
    int wakes = 0;
    int stopped = 0;

    void run(LoopClient& c) { run_client(c); }
    void open_window() { window_created(); }
    void close_window() {
        window_event({WindowEvent::Kind::Destroyed});
        window_gone();
    }
    void raise(WindowEvent::Kind k) { window_event({k}); }

private:
    std::size_t pass_ = 0;
    bool dispatch_pending() override {
        if (pass_ < dispatches.size()) {
            return dispatches[pass_++]();
        }
        return true;
    }
    bool wait_for_event(std::optional<MonoInstant> until) override {
        waits.push_back(until);
        return on_wait(until);
    }
    void wake() override { ++wakes; }
    void loop_stopped() override { ++stopped; }
};

struct PumpRun {
    ScriptedPump pump;
    RecordingHandler<int> h;
    EventQueue<int> queue{[] {}};
    void go() {
        QueueClient<int> c{h, queue};
        pump.run(c);
    }
};

using Kind = WindowEvent::Kind;

TEST(EventPump, WindowEventsRaisedDuringACallWaitForItsReturnInOrder) {
    PumpRun r;
    std::vector<std::string> order;
    r.h.on_wake_hook = [&](WakeCause c) {
        if (c != WakeCause::LoopStart) {
            return;
        }
        order.push_back("wake starts");
        r.pump.raise(Kind::Resized);
        r.pump.raise(Kind::Moved);
        order.push_back("wake ends");
    };
    r.h.on_window_hook = [&](const WindowEvent& e) {
        order.push_back(e.kind == Kind::Resized ? "resized"
                        : e.kind == Kind::Moved ? "moved"
                                                : "close");
        if (e.kind == Kind::Resized) {
            r.pump.raise(Kind::CloseRequested); // raised inside a window event: after it
        }
        if (e.kind == Kind::CloseRequested) {
            r.pump.quit();
        }
    };
    r.go();
    EXPECT_EQ(order,
              (std::vector<std::string>{"wake starts", "wake ends", "resized", "moved", "close"}));
    EXPECT_EQ(r.h.ended, 1);
    EXPECT_EQ(r.pump.stopped, 1);
}

// Every way the loop ends wakes it and stops it before the next sleep; the window system's
// own end (a quit message) needs no wake-up, it is seen while dispatching.
TEST(EventPump, EveryEndStopsTheLoopBeforeItSleepsAgain) {
    struct Case {
        const char* name;
        int windows;
        std::function<void(ScriptedPump&)> end; // run from the first dispatch
        int wakes;
    };
    const std::vector<Case> cases = {
        {"quit", 0, [](ScriptedPump& p) { p.quit(); }, 1},
        {"last window gone", 1, [](ScriptedPump& p) { p.close_window(); }, 1},
        {"one of two windows gone", 2, [](ScriptedPump& p) { p.close_window(); }, -1},
        {"window system ends", 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRun r;
        for (int i = 0; i < c.windows; ++i) {
            r.pump.open_window();
        }
        r.pump.dispatches = {[&] {
            if (c.end) {
                c.end(r.pump);
            }
            return c.end != nullptr;
        }};
        // A loop that missed its end sleeps once more; the second sleep ends it for good.
        r.pump.on_wait = [&](auto) {
            r.pump.quit();
            return true;
        };
        r.go();
        EXPECT_EQ(r.h.ended, 1);
        EXPECT_EQ(r.h.calls_after_end, 0);
        if (c.wakes >= 0) {
            EXPECT_TRUE(r.pump.waits.empty()) << "slept after its end";
            EXPECT_EQ(r.pump.wakes, c.wakes);
        } else {
            EXPECT_EQ(r.pump.waits.size(), 1u) << "a window is still there: the loop goes on";
        }
    }
}

TEST(EventPump, ADeadlineCountsOnlyOnceItHasPassedAndPollSleepsAShortPause) {
    PumpRun r;
    const MonoInstant start = MonoClock::now();
    const MonoInstant deadline = start + 300ms;
    r.h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            r.h.mode = WaitMode::wait_until(deadline);
        } else if (c == WakeCause::DeadlineReached) {
            r.h.mode = WaitMode::poll();
        } else if (c == WakeCause::Poll) {
            r.pump.quit();
        }
    };
    // The platform comes back early without an event (as a rounded timeout can), then
    // sleeps out the rest; in poll mode an event ends the pause.
    r.pump.on_wait = [&](std::optional<MonoInstant> until) {
        if (r.pump.waits.size() == 1) {
            return false;
        }
        if (r.h.mode.kind == WaitMode::Kind::Poll) {
            return true;
        }
        while (MonoClock::now() < *until) { // a sleep may end early on some systems
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    r.go();
    ASSERT_EQ(r.h.wakes.size(), 3u);
    EXPECT_EQ(r.h.wakes[1].cause, WakeCause::DeadlineReached);
    EXPECT_GE(r.h.wakes[1].at, deadline);
    EXPECT_EQ(r.h.wakes[2].cause, WakeCause::Poll);
    ASSERT_EQ(r.pump.waits.size(), 3u);
    EXPECT_EQ(r.pump.waits[0], deadline);
    EXPECT_EQ(r.pump.waits[1], deadline);
    ASSERT_TRUE(r.pump.waits[2]);
    EXPECT_LE(*r.pump.waits[2] - r.h.wakes[1].at, POLL_PAUSE + 1s) << "a short pause";
    EXPECT_GE(*r.pump.waits[2], r.h.wakes[1].at);
}

TEST(EventPump, WaitModeSleepsWithoutADeadlineAndRunsOnce) {
    PumpRun r;
    r.h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::EventBeforeDeadline) {
            r.pump.quit();
        }
    };
    r.go();
    r.go(); // a loop runs once
    ASSERT_EQ(r.pump.waits.size(), 1u);
    EXPECT_FALSE(r.pump.waits[0]);
    EXPECT_EQ(r.h.count(WakeCause::LoopStart), 1);
    EXPECT_EQ(r.h.ended, 1);
}

} // namespace
} // namespace qmk::test
