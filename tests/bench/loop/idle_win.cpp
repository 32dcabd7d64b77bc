// The Windows edition's half of the loop benchmark: the Win32 loop, and for the idle run the
// window shown, with the messages that woke the loop named.
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "loop_bench.hpp"
#include "platform/win32/event_loop_win.hpp"
#include "platform/win32/window_win.hpp"
#include "support/idle_wake_counter.hpp"

namespace qmk::bench {
namespace {

using namespace std::chrono;

// Messages the loop takes off the queue after the settle time, to name what woke it.
MonoInstant idle_from{};
std::vector<std::pair<double, unsigned>> idle_messages;

LRESULT CALLBACK note_message(int code, WPARAM wp, LPARAM lp) {
    const auto* m = reinterpret_cast<const MSG*>(lp);
    const auto now = MonoClock::now();
    if (code == HC_ACTION && wp == PM_REMOVE && now >= idle_from) {
        idle_messages.emplace_back(duration<double>(now - idle_from).count(), m->message);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

} // namespace

bool run_deadlines(DeadlineBench& b) {
    return run_deadlines_on<win::EventLoop<int>>(b);
}

int run_idle(int idle_s) {
    auto loop = win::EventLoop<int>::create();
    if (!loop) {
        return 1;
    }
    win::WindowAttributes a;
    a.title = "idle";
    a.min_client_width = 960;
    a.min_client_height = 620;
    auto window = win::Window::create(*loop.value(), a);
    if (!window) {
        std::fprintf(stderr, "%s\n", window.message().c_str());
        return 1;
    }
    window.value()->maximise();
    window.value()->make_visible();
    // Wake-ups while the freshly shown window settles (paint, activation) are not idle.
    test::IdleWakeCounter<win::EventLoop<int>, int> b(*loop.value(), MonoClock::now() + seconds(2));
    idle_from = b.counting_from;
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, note_message, nullptr, GetCurrentThreadId());
    // The one post that ends the idle period also wakes the loop once; it is not counted.
    std::thread([p = loop.value()->proxy(), idle_s] {
        std::this_thread::sleep_for(seconds(idle_s + 2));
        p.post(0);
    }).detach();
    loop.value()->run(b);
    if (hook) {
        UnhookWindowsHookEx(hook);
    }
    const int idle_wakes = b.idle_wakes();
    for (int i = 0; i < idle_wakes; ++i) {
        std::printf("  idle wake-up at %.3f s\n", b.seconds_in[std::size_t(i)]);
    }
    for (const auto& [t, msg] : idle_messages) {
        std::printf("  message 0x%04x at %.3f s\n", msg, t);
    }
    std::printf("idle wake-ups in wait mode with a visible window: %d in %d s (%.1f per minute)\n",
                idle_wakes, idle_s, idle_wakes * 60.0 / idle_s);
    return 0;
}

} // namespace qmk::bench
