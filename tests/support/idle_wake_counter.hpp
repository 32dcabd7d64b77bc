#pragma once
// Counts the loop's wake-ups while nothing is happening, for the idle test and the idle
// benchmark alike: a loop in wait mode should sleep until something arrives. Wake-ups are
// counted from `counting_from` on; the user event that ends the idle period quits the loop,
// and the wake-up it causes itself is not an idle one.
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/loop_handler.hpp"

namespace qmk::test {

template <class Loop, class E> struct IdleWakeCounter : LoopHandler<E> {
    Loop& loop;
    MonoInstant counting_from;
    std::vector<double> seconds_in; // when each counted wake-up came, from counting_from
    // Events that arrive before this many have been seen do not end the loop: a test posts
    // some first to show the loop goes back to sleep after handling them.
    int events_before_quit = 0;
    explicit IdleWakeCounter(Loop& l, MonoInstant from) : loop(l), counting_from(from) {}

    void on_wake(WakeCause c) override {
        const auto now = MonoClock::now();
        if (c != WakeCause::LoopStart && now >= counting_from) {
            seconds_in.push_back(std::chrono::duration<double>(now - counting_from).count());
        }
    }
    void on_window_event(const WindowEvent&) override {}
    void on_user_event(E) override {
        if (events_before_quit-- <= 0) {
            loop.quit();
        }
    }
    void on_loop_ended() override {}
    WaitMode wait_mode() const override { return WaitMode::wait(); }

    int idle_wakes() const { return std::max(0, int(seconds_in.size()) - 1); }
};

} // namespace qmk::test
