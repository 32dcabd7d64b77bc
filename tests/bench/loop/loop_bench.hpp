#pragma once
// The loop benchmark's two halves: the deadline run, the same for every edition, and the
// idle run, which each edition sets up with the window (and view) it really shows.
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "platform/loop_handler.hpp"

namespace qmk::bench {

// Arms fifty wait-until deadlines one after another and records how late each wake came.
struct DeadlineBench : LoopHandler<int> {
    std::function<void()> quit; // ends the loop that runs this handler
    int remaining = 50;
    MonoInstant deadline{};
    std::vector<double> late_ms;
    int early = 0;
    WaitMode mode = WaitMode::wait();

    void arm();
    void on_wake(WakeCause c) override;
    void on_window_event(const WindowEvent&) override {}
    void on_user_event(int) override {}
    void on_loop_ended() override {}
    WaitMode wait_mode() const override { return mode; }
};

// A fresh loop of the edition's (a loop runs once), or none with the reason printed.
template <class Loop> std::unique_ptr<Loop> fresh_loop() {
    auto loop = Loop::create();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.message().c_str());
        return nullptr;
    }
    return std::move(loop.value());
}

template <class Loop> bool run_deadlines_on(DeadlineBench& b) {
    auto loop = fresh_loop<Loop>();
    if (!loop) {
        return false;
    }
    b.quit = [l = loop.get()] { l->quit(); };
    loop->run(b);
    return true;
}

// Each edition's: runs `b` on a fresh loop of its own (false, with the reason printed, when
// no loop can be made), and the idle run, whose figures it prints (the program's exit code).
bool run_deadlines(DeadlineBench& b);
int run_idle(int idle_s);

} // namespace qmk::bench
