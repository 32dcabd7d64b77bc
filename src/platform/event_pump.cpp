#include "platform/event_pump.hpp"

namespace qmk {

// Whatever ends the loop also wakes it, so that the end never rests on where it was asked
// for: a handler call, the dispatching, or a callback the platform runs inside its own wait
// (GLib dispatches there). A wake-up left over costs a later wait one early return.
void EventPump::end() {
    ending_ = true;
    wake();
}

void EventPump::window_gone() {
    if (--windows_ == 0) {
        end();
    }
}

// Window callbacks run inside handler calls too (a nested dialog loop, showing a window
// that reports its size at once), so events are queued and handed over only when no call
// is running: the handler never sees a second event in the middle of the first.
void EventPump::window_event(const WindowEvent& event) {
    if (!client_) {
        return;
    }
    pending_.push_back(event);
    if (!in_call_) {
        flush_window_events();
    }
}

template <class F> void EventPump::call(F&& f) {
    in_call_ = true;
    f();
    mode_ = client_->wait_mode();
    in_call_ = false;
    flush_window_events();
}

void EventPump::flush_window_events() {
    while (!pending_.empty() && !in_call_) {
        const WindowEvent e = pending_.front();
        pending_.pop_front();
        in_call_ = true;
        client_->window_event(e);
        mode_ = client_->wait_mode();
        in_call_ = false;
    }
}

WakeCause EventPump::wait(const WaitMode& mode) {
    switch (mode.kind) {
    case WaitMode::Kind::Poll:
        // Whatever ends the short sleep, the pass that follows is a poll pass.
        (void)wait(WaitMode::wait_until(MonoClock::now() + POLL_PAUSE));
        return WakeCause::Poll;
    case WaitMode::Kind::Wait:
        (void)wait_for_event(std::nullopt);
        return WakeCause::EventBeforeDeadline;
    case WaitMode::Kind::WaitUntil:
        break;
    }
    // A platform may come back a little before its timeout (rounding, the clock's grain):
    // the deadline counts only once it has really passed.
    for (;;) {
        if (MonoClock::now() >= mode.deadline) {
            return WakeCause::DeadlineReached;
        }
        if (wait_for_event(mode.deadline)) {
            return WakeCause::EventBeforeDeadline;
        }
    }
}

void EventPump::run_client(Client& client) {
    if (ran_) {
        return;
    }
    ran_ = true;
    client_ = &client;
    WakeCause cause = WakeCause::LoopStart;
    for (;;) {
        call([&] { client.wake(cause); });
        if (!ending_ && !dispatch_pending()) {
            ending_ = true;
        }
        while (!ending_) {
            bool delivered = false;
            call([&] { delivered = client.deliver_one(); });
            if (!delivered) {
                break;
            }
        }
        if (ending_) {
            break;
        }
        cause = wait(mode_);
    }
    pending_.clear();
    loop_stopped();
    client.ended();
    client_ = nullptr;
}

} // namespace qmk
