#pragma once
// What every edition's event loop promises its handler, as one typed suite. An edition's
// test program includes this file once and instantiates the suite with a type that names
// its loop and window and gives what only the platform can measure or do:
//
//   struct Edition {
//       template <class E> using Loop = ...;   // the edition's EventLoop
//       using Window = ...;                    // its top-level window
//       static std::unique_ptr<Window> make_window(Loop<Tagged>& loop);
//       // Destroys the window from a callback the window system runs by itself, after
//       // `delay`, while the loop sleeps.
//       static void destroy_from_window_system(Window& window, std::chrono::milliseconds delay);
//       static double thread_cpu_seconds();    // the calling thread's CPU time
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, LoopContract, ::testing::Types<Edition>);
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop_handler.hpp"
#include "support/idle_wake_counter.hpp"
#include "support/recording_handler.hpp"

namespace qmk::test {

struct Tagged {
    int thread;
    int seq;
};

template <class Edition> class LoopContract : public ::testing::Test {
protected:
    using Loop = typename Edition::template Loop<Tagged>;

    static std::unique_ptr<Loop> make_loop() {
        auto loop = Loop::create();
        EXPECT_TRUE(loop.is_ok()) << loop.message();
        return loop ? std::move(loop.value()) : nullptr;
    }
};

TYPED_TEST_SUITE_P(LoopContract);

using namespace std::chrono_literals;

TYPED_TEST_P(LoopContract, EightPostersArriveCompleteAndInEachPostersOrder) {
    constexpr int THREADS = 8;
    constexpr int EACH = 10000;
    auto loop = this->make_loop();
    ASSERT_TRUE(loop);
    RecordingHandler<Tagged> h;
    const auto main_thread = std::this_thread::get_id();
    std::vector<int> next(THREADS, 0);
    int delivered = 0, wrong_thread = 0, out_of_order = 0;
    h.on_event_hook = [&](const Tagged& e) {
        wrong_thread += std::this_thread::get_id() != main_thread;
        out_of_order += e.seq != next[e.thread]++;
        if (++delivered == THREADS * EACH) {
            loop->quit();
        }
    };
    h.events.reserve(THREADS * EACH);
    std::vector<std::thread> posters;
    h.on_wake_hook = [&](WakeCause c) {
        if (c != WakeCause::LoopStart) {
            return;
        }
        for (int t = 0; t < THREADS; ++t) {
            posters.emplace_back([p = loop->proxy(), t] {
                for (int i = 0; i < EACH; ++i) {
                    if (!p.post({t, i})) {
                        std::abort(); // the loop runs until every event has arrived
                    }
                }
            });
        }
    };
    loop->run(h);
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_EQ(delivered, THREADS * EACH);
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(wrong_thread, 0);
    EXPECT_EQ(h.count(WakeCause::LoopStart), 1);
    EXPECT_EQ(h.wakes.front().cause, WakeCause::LoopStart);
    EXPECT_EQ(h.ended, 1);
}

TYPED_TEST_P(LoopContract, PostingFailsOnceTheLoopHasEnded) {
    auto loop = this->make_loop();
    ASSERT_TRUE(loop);
    const auto proxy = loop->proxy();
    ASSERT_TRUE(proxy.post({0, 1})); // waits in the queue until the loop runs
    RecordingHandler<Tagged> h;
    h.on_event_hook = [&](const Tagged&) { loop->quit(); };
    loop->run(h);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.ended, 1);
    EXPECT_FALSE(proxy.post({0, 2}));
    bool from_thread = true;
    std::thread([copy = proxy, &from_thread] { from_thread = copy.post({1, 0}); }).join();
    EXPECT_FALSE(from_thread);
    loop.reset();
    EXPECT_FALSE(proxy.post({0, 3})); // the proxy outlives the loop safely
    EXPECT_EQ(h.calls_after_end, 0);
}

TYPED_TEST_P(LoopContract, DeadlineWakesOnceWithItsCauseAndNotEarly) {
    auto loop = this->make_loop();
    ASSERT_TRUE(loop);
    RecordingHandler<Tagged> h;
    MonoInstant deadline{};
    h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            deadline = MonoClock::now() + 300ms;
            h.mode = WaitMode::wait_until(deadline);
        } else if (c == WakeCause::DeadlineReached) {
            h.mode = WaitMode::wait();
            // Show that no second deadline wake follows before ending the loop.
            std::thread([p = loop->proxy()] {
                std::this_thread::sleep_for(300ms);
                p.post({0, 0});
            }).detach();
        }
    };
    h.on_event_hook = [&](const Tagged&) { loop->quit(); };
    loop->run(h);
    ASSERT_EQ(h.count(WakeCause::DeadlineReached), 1);
    for (const auto& w : h.wakes) {
        if (w.cause == WakeCause::DeadlineReached) {
            EXPECT_GE(w.at, deadline);
            EXPECT_LT(w.at, deadline + 1s);
        }
    }
    EXPECT_EQ(h.count(WakeCause::Poll), 0);
}

TYPED_TEST_P(LoopContract, PassedDeadlineWakesAtOnceAndPollKeepsPassing) {
    auto loop = this->make_loop();
    ASSERT_TRUE(loop);
    RecordingHandler<Tagged> h;
    MonoInstant started{};
    h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            started = MonoClock::now();
            h.mode = WaitMode::wait_until(started - 1s);
        } else if (c == WakeCause::DeadlineReached) {
            h.mode = WaitMode::poll();
        } else if (c == WakeCause::Poll && h.count(WakeCause::Poll) == 3) {
            loop->quit();
        }
    };
    loop->run(h);
    ASSERT_GE(h.wakes.size(), 5u);
    EXPECT_EQ(h.wakes[1].cause, WakeCause::DeadlineReached);
    EXPECT_LT(h.wakes[1].at, started + 500ms);
    EXPECT_EQ(h.count(WakeCause::Poll), 3);
}

// A second of the loop in one mode, with one event posted half-way: the thread's CPU time,
// the wake-ups and the event's delay.
struct SecondOfWaiting {
    double cpu = 0;
    RecordingHandler<Tagged> h;
    std::chrono::nanoseconds event_delay{};
};

template <class Edition, class Loop> void wait_a_second(Loop& loop, SecondOfWaiting& r, bool poll) {
    MonoInstant started{}, posted{}, arrived{};
    double cpu_at_start = 0;
    std::thread poster;
    r.h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            started = MonoClock::now();
            r.h.mode = poll ? WaitMode::poll() : WaitMode::wait_until(started + 1s);
            cpu_at_start = Edition::thread_cpu_seconds();
            poster = std::thread([p = loop.proxy(), &posted] {
                std::this_thread::sleep_for(500ms);
                posted = MonoClock::now();
                p.post({0, 0});
            });
        } else if (MonoClock::now() >= started + 1s) {
            loop.quit();
        }
    };
    r.h.on_event_hook = [&](const Tagged&) { arrived = MonoClock::now(); };
    loop.run(r.h);
    r.cpu = Edition::thread_cpu_seconds() - cpu_at_start;
    poster.join();
    r.event_delay = arrived - posted;
}

// Poll means "handle whatever arrives without delay", not "never sleep": the closing phase
// polls for seconds, and a loop that spins through it burns a core the whole time. A wait
// until a deadline must sleep as well, however often it is armed.
TYPED_TEST_P(LoopContract, PollAndDeadlineWaitsSleepBetweenEvents) {
    for (const bool poll : {true, false}) {
        SCOPED_TRACE(poll ? "poll" : "wait until");
        auto loop = this->make_loop();
        ASSERT_TRUE(loop);
        SecondOfWaiting r;
        wait_a_second<TypeParam>(*loop, r, poll);
        ASSERT_EQ(r.h.events.size(), 1u);
        EXPECT_LT(r.event_delay, 250ms);
        if (poll) {
            EXPECT_GE(r.h.count(WakeCause::Poll), 10) << "a poll pass at least every 100 ms";
            EXPECT_LT(r.h.count(WakeCause::Poll), 1000) << "passes in one second of polling";
        } else {
            EXPECT_EQ(r.h.count(WakeCause::DeadlineReached), 1);
            EXPECT_LE(r.h.count(WakeCause::EventBeforeDeadline), 3) << "one event came";
        }
        EXPECT_LT(r.cpu, 0.3) << "seconds of CPU in one second of waiting";
    }
}

TYPED_TEST_P(LoopContract, EventBeforeTheDeadlineSaysSo) {
    auto loop = this->make_loop();
    ASSERT_TRUE(loop);
    RecordingHandler<Tagged> h;
    h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            h.mode = WaitMode::wait_until(MonoClock::now() + 60s);
            std::thread([p = loop->proxy()] {
                std::this_thread::sleep_for(100ms);
                p.post({0, 0});
            }).detach();
        }
    };
    h.on_event_hook = [&](const Tagged&) { loop->quit(); };
    const MonoInstant t = MonoClock::now();
    loop->run(h);
    EXPECT_LT(MonoClock::now(), t + 30s);
    // Any window message may wake the loop too; what matters is the cause and that the
    // deadline was never claimed.
    ASSERT_GE(h.wakes.size(), 2u);
    for (std::size_t i = 1; i < h.wakes.size(); ++i) {
        EXPECT_EQ(h.wakes[i].cause, WakeCause::EventBeforeDeadline) << int(h.wakes[i].cause);
    }
    EXPECT_EQ(h.events.size(), 1u);
}

// The wake-up must be consumed: one left standing after a posted event would wake the loop
// again and again, spinning a core for the rest of the run.
TYPED_TEST_P(LoopContract, GoesBackToSleepAfterHandlingAPostedEvent) {
    using Loop = typename TestFixture::Loop;
    auto loop = this->make_loop();
    ASSERT_TRUE(loop);
    IdleWakeCounter<Loop, Tagged> h(*loop, MonoInstant::max());
    h.events_before_quit = 1;
    ASSERT_TRUE(loop->proxy().post({0, 0})); // handled at the loop's start
    std::thread ender([p = loop->proxy()] {
        std::this_thread::sleep_for(1s);
        p.post({0, 1});
    });
    h.counting_from = MonoClock::now() + 100ms; // after the first event has been handled
    loop->run(h);
    ender.join();
    EXPECT_LE(h.idle_wakes(), 1) << "wake-ups in a second of idleness";
}

// The loop ends when its last window is gone, whether the handler destroyed it or the
// window system did from a callback of its own while the loop slept: the handler hears of
// the destruction, then of the end, and of nothing after. A post well after the end would
// have come rescues a loop that missed it, so the case fails instead of hanging.
TYPED_TEST_P(LoopContract, TheLastWindowGoneEndsTheLoopWhoeverDestroysIt) {
    for (const bool by_handler : {true, false}) {
        SCOPED_TRACE(by_handler ? "destroyed in a handler call" : "destroyed by the window system");
        auto loop = this->make_loop();
        ASSERT_TRUE(loop);
        auto window = TypeParam::make_window(*loop);
        ASSERT_TRUE(window);
        RecordingHandler<Tagged> h;
        h.on_wake_hook = [&](WakeCause c) {
            if (c != WakeCause::LoopStart) {
                return;
            }
            if (by_handler) {
                window->destroy();
            } else {
                TypeParam::destroy_from_window_system(*window, 100ms);
            }
        };
        h.on_event_hook = [&](const Tagged&) { loop->quit(); };
        std::thread([p = loop->proxy()] {
            std::this_thread::sleep_for(10s);
            p.post({0, 0});
        }).detach();
        const MonoInstant t = MonoClock::now();
        loop->run(h);
        EXPECT_LT(MonoClock::now(), t + 5s);
        EXPECT_TRUE(h.events.empty()) << "the loop outlived its last window";
        ASSERT_FALSE(h.window_events.empty());
        EXPECT_EQ(h.window_events.back().kind, WindowEvent::Kind::Destroyed);
        EXPECT_EQ(h.ended, 1);
        EXPECT_EQ(h.calls_after_end, 0);
    }
}

REGISTER_TYPED_TEST_SUITE_P(LoopContract, EightPostersArriveCompleteAndInEachPostersOrder,
                            PostingFailsOnceTheLoopHasEnded,
                            DeadlineWakesOnceWithItsCauseAndNotEarly,
                            PassedDeadlineWakesAtOnceAndPollKeepsPassing,
                            PollAndDeadlineWaitsSleepBetweenEvents, EventBeforeTheDeadlineSaysSo,
                            GoesBackToSleepAfterHandlingAPostedEvent,
                            TheLastWindowGoneEndsTheLoopWhoeverDestroysIt);

} // namespace qmk::test
