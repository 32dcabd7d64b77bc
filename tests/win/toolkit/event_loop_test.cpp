#include "platform/win32/event_loop_win.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/win32/window_win.hpp"
#include "support/loop_contract_tests.hpp"

namespace qmk::test {
namespace {

using win::EventLoop;

// The window a timer callback destroys; the loop's thread only.
win::Window* window_for_timer = nullptr;

void CALLBACK destroy_on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (window_for_timer) {
        window_for_timer->destroy();
        window_for_timer = nullptr;
    }
}

} // namespace

// Outside the anonymous namespace: its name is part of every case's CTest name.
struct WinEdition {
    template <class E> using Loop = win::EventLoop<E>;
    using Window = win::Window;

    static std::unique_ptr<Window> make_window(Loop<Tagged>& loop) {
        win::WindowAttributes a;
        a.title = "loop test";
        auto w = Window::create(loop, a);
        EXPECT_TRUE(w.is_ok()) << w.message();
        return w ? std::move(w.value()) : nullptr;
    }

    // A thread timer: its WM_TIMER comes through the queue while the loop sleeps, and the
    // loop's own dispatching runs the callback.
    static void destroy_from_window_system(Window& window, std::chrono::milliseconds delay) {
        window_for_timer = &window;
        EXPECT_NE(SetTimer(nullptr, 0, UINT(delay.count()), &destroy_on_timer), 0u);
    }

    static double thread_cpu_seconds() {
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
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win, LoopContract, ::testing::Types<WinEdition>);

namespace {

std::unique_ptr<EventLoop<Tagged>> make_loop() {
    auto loop = EventLoop<Tagged>::create();
    EXPECT_TRUE(loop.is_ok()) << loop.message();
    return loop ? std::move(loop.value()) : nullptr;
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
