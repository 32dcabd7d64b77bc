// Prints how closely the event loop meets wait-until deadlines and how often the main
// thread wakes while idle in wait mode. A program to run on purpose, not a test:
//   shell_bench [idle seconds, default 60]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/win32/event_loop_win.hpp"
#include "platform/win32/window_win.hpp"
#include "support/idle_wake_counter.hpp"

namespace {

using namespace std::chrono;
using namespace qmk;

struct DeadlineBench : LoopHandler<int> {
    win::EventLoop<int>& loop;
    int remaining = 50;
    MonoInstant deadline{};
    std::vector<double> late_ms;
    int early = 0;
    WaitMode mode = WaitMode::wait();
    explicit DeadlineBench(win::EventLoop<int>& l) : loop(l) {}
    void arm() {
        deadline = MonoClock::now() + milliseconds(37 + remaining * 3);
        mode = WaitMode::wait_until(deadline);
    }
    void on_wake(WakeCause c) override {
        if (c == WakeCause::LoopStart) {
            arm();
        } else if (c == WakeCause::DeadlineReached) {
            const auto now = MonoClock::now();
            early += now < deadline;
            late_ms.push_back(duration<double, std::milli>(now - deadline).count());
            if (--remaining == 0) {
                loop.quit();
            } else {
                arm();
            }
        }
    }
    void on_window_event(const WindowEvent&) override {}
    void on_user_event(int) override {}
    void on_loop_ended() override {}
    WaitMode wait_mode() const override { return mode; }
};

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

int main(int argc, char** argv) {
    const int idle_s = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    {
        auto loop = win::EventLoop<int>::create();
        if (!loop) {
            std::fprintf(stderr, "%s\n", loop.message().c_str());
            return 1;
        }
        DeadlineBench b(*loop.value());
        loop.value()->run(b);
        std::sort(b.late_ms.begin(), b.late_ms.end());
        std::printf("deadline wake-up error over %zu waits: median %.3f ms, max %.3f ms, "
                    "early %d\n",
                    b.late_ms.size(), b.late_ms[b.late_ms.size() / 2], b.late_ms.back(), b.early);
    }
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
