#pragma once
// A loop handler for the toolkit's tests: records what the loop delivers and lets each
// test react through hooks (for example to end the loop).
#include <chrono>
#include <functional>
#include <vector>

#include "platform/loop_handler.hpp"

namespace qmk::test {

template <class E> struct RecordingHandler : LoopHandler<E> {
    struct Wake {
        WakeCause cause;
        MonoInstant at;
    };
    std::vector<Wake> wakes;
    std::vector<WindowEvent> window_events;
    std::vector<E> events;
    int ended = 0;
    int calls_after_end = 0;
    WaitMode mode = WaitMode::wait();
    std::function<void(WakeCause)> on_wake_hook;
    std::function<void(const E&)> on_event_hook;
    std::function<void(const WindowEvent&)> on_window_hook;

    void on_wake(WakeCause c) override {
        calls_after_end += ended;
        wakes.push_back({c, MonoClock::now()});
        if (on_wake_hook) {
            on_wake_hook(c);
        }
    }
    void on_window_event(const WindowEvent& e) override {
        calls_after_end += ended;
        window_events.push_back(e);
        if (on_window_hook) {
            on_window_hook(e);
        }
    }
    void on_user_event(E e) override {
        calls_after_end += ended;
        events.push_back(e);
        if (on_event_hook) {
            on_event_hook(events.back());
        }
    }
    void on_loop_ended() override { ++ended; }
    WaitMode wait_mode() const override { return mode; }

    int count(WakeCause c) const {
        int n = 0;
        for (const auto& w : wakes) {
            n += w.cause == c;
        }
        return n;
    }
};

} // namespace qmk::test
