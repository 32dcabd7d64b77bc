#include "platform/win32/event_loop_win.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/idle_wake_counter.hpp"
#include "support/recording_handler.hpp"

namespace qmk::test {
namespace {

using namespace std::chrono_literals;
using win::EventLoop;

struct Tagged {
    int thread;
    int seq;
};

double thread_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
        ADD_FAILURE() << "GetThreadTimes failed";
        return 0;
    }
    auto ticks = [](const FILETIME& f) {
        return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return double(ticks(kernel) + ticks(user)) / 1e7; // 100 ns units
}

std::unique_ptr<EventLoop<Tagged>> make_loop() {
    auto loop = EventLoop<Tagged>::create();
    EXPECT_TRUE(loop.is_ok()) << loop.message();
    return loop ? std::move(loop.value()) : nullptr;
}

TEST(EventLoop, EightPostersArriveCompleteAndInEachPostersOrder) {
    constexpr int THREADS = 8;
    constexpr int EACH = 10000;
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    RecordingHandler<Tagged> h;
    const DWORD main_thread = GetCurrentThreadId();
    std::vector<int> next(THREADS, 0);
    int delivered = 0, wrong_thread = 0, out_of_order = 0;
    h.on_event_hook = [&](const Tagged& e) {
        wrong_thread += GetCurrentThreadId() != main_thread;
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

TEST(EventLoop, PostingFailsOnceTheLoopHasEnded) {
    auto loop = make_loop();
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

TEST(EventLoop, DeadlineWakesOnceWithItsCauseAndNotEarly) {
    auto loop = make_loop();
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

TEST(EventLoop, PassedDeadlineWakesAtOnceAndPollKeepsPassing) {
    auto loop = make_loop();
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

void wait_a_second(EventLoop<Tagged>& loop, SecondOfWaiting& r, bool poll) {
    MonoInstant started{}, posted{}, arrived{};
    double cpu_at_start = 0;
    std::thread poster;
    r.h.on_wake_hook = [&](WakeCause c) {
        if (c == WakeCause::LoopStart) {
            started = MonoClock::now();
            r.h.mode = poll ? WaitMode::poll() : WaitMode::wait_until(started + 1s);
            cpu_at_start = thread_cpu_seconds();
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
    r.cpu = thread_cpu_seconds() - cpu_at_start;
    poster.join();
    r.event_delay = arrived - posted;
}

// Poll means "handle whatever arrives without delay", not "never sleep": the closing phase
// polls for seconds, and a loop that spins through it burns a core the whole time. A wait
// until a deadline must sleep as well, however often it is armed.
TEST(EventLoop, PollAndDeadlineWaitsSleepBetweenEvents) {
    for (const bool poll : {true, false}) {
        SCOPED_TRACE(poll ? "poll" : "wait until");
        auto loop = make_loop();
        ASSERT_TRUE(loop);
        SecondOfWaiting r;
        wait_a_second(*loop, r, poll);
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

TEST(EventLoop, EventBeforeTheDeadlineSaysSo) {
    auto loop = make_loop();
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

// The waker must reset itself: a signal left standing after one posted event would wake the
// loop again and again, spinning a core for the rest of the run.
TEST(EventLoop, GoesBackToSleepAfterHandlingAPostedEvent) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    IdleWakeCounter<EventLoop<Tagged>, Tagged> h(*loop, MonoInstant::max());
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

TEST(EventLoop, RefusedOffTheMainThreadAndMakesTheProcessPerMonitorAware) {
    bool created_elsewhere = true;
    std::string why;
    std::thread([&] {
        auto other = EventLoop<Tagged>::create();
        created_elsewhere = other.is_ok();
        why = other ? "" : other.message();
    }).join();
    EXPECT_FALSE(created_elsewhere);
    EXPECT_FALSE(why.empty());

    auto loop = make_loop();
    ASSERT_TRUE(loop);
    using GetCtx = HANDLE(WINAPI*)();
    using Awareness = int(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto get_ctx = reinterpret_cast<GetCtx>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<Awareness>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (!get_ctx || !awareness) {
        GTEST_SKIP() << "this system has no DPI awareness contexts";
    }
    EXPECT_EQ(awareness(get_ctx()), 2); // DPI_AWARENESS_PER_MONITOR_AWARE
}

// Dispatches what waits in the thread's queue, as a modal dialog's own loop would.
void dispatch_waiting_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

TEST(EventLoop, TaskPostedFromAnEventRunsAfterItOnTheMainThread) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    const win::TaskPoster post = loop->task_poster();
    std::vector<std::string> order;
    DWORD ran_on = 0;
    RecordingHandler<Tagged> h;
    h.on_event_hook = [&](const Tagged&) {
        order.push_back("event starts");
        EXPECT_TRUE(post([&] {
            order.push_back("task");
            ran_on = GetCurrentThreadId();
            loop->quit();
        }));
        order.push_back("event ends");
    };
    ASSERT_TRUE(loop->proxy().post({0, 1}));
    loop->run(h);
    EXPECT_EQ(order, (std::vector<std::string>{"event starts", "event ends", "task"}));
    EXPECT_EQ(ran_on, GetCurrentThreadId());
}

// A task that runs a modal loop (the Save dialog) dispatches the queue's next wake-up; the
// task posted meanwhile must still wait for the first to return.
TEST(EventLoop, TaskPostedWhileATaskDispatchesWaitsForItsReturn) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    const win::TaskPoster post = loop->task_poster();
    std::vector<std::string> order;
    RecordingHandler<Tagged> h;
    h.on_wake_hook = [&](WakeCause c) {
        if (c != WakeCause::LoopStart) {
            return;
        }
        post([&] {
            post([&] {
                order.push_back("second");
                loop->quit();
            });
            dispatch_waiting_messages();
            order.push_back("first returns");
        });
    };
    loop->run(h);
    EXPECT_EQ(order, (std::vector<std::string>{"first returns", "second"}));
}

TEST(EventLoop, TaskPostIsRefusedOnceTheLoopHasEndedAndWaitingTasksAreDropped) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    const win::TaskPoster post = loop->task_poster();
    int ran = 0;
    RecordingHandler<Tagged> h;
    h.on_wake_hook = [&](WakeCause) {
        EXPECT_TRUE(post([&] { ++ran; })); // still waiting when the loop ends
        loop->quit();
    };
    loop->run(h);
    EXPECT_FALSE(post([&] { ++ran; }));
    dispatch_waiting_messages();
    EXPECT_EQ(ran, 0);
    loop.reset();
    EXPECT_FALSE(post([&] { ++ran; })); // a poster that outlives its loop
}

} // namespace
} // namespace qmk::test
