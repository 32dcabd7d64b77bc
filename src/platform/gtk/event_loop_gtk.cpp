#include "platform/gtk/event_loop_gtk.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace qmk::gtk {

namespace {

bool on_main_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

// GLib's monotonic clock and steady_clock both read CLOCK_MONOTONIC here, so a deadline
// converts to the source's ready time without drift. Rounded up: waking a little late is
// re-checked cheaply, waking early never counts.
gint64 ready_time_us(MonoInstant deadline) {
    using namespace std::chrono;
    return ceil<microseconds>(deadline.time_since_epoch()).count();
}

} // namespace

Waker::Waker(GMainContext* context) : context_(g_main_context_ref(context)) {}

Waker::~Waker() {
    g_main_context_unref(context_);
}

// Thread-safe; GLib's wake-up is one eventfd write, read again by the next poll, so a
// burst of posts costs the sleeping loop one wake-up.
void Waker::wake() const {
    g_main_context_wakeup(context_);
}

gboolean MainContextPump::deadline_dispatch(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    return G_SOURCE_CONTINUE;
}

MainContextPump::MainContextPump(std::shared_ptr<Waker> waker)
    : waker_(std::move(waker)), context_(g_main_context_ref(g_main_context_default())) {
    static GSourceFuncs funcs = {nullptr, nullptr, &MainContextPump::deadline_dispatch,
                                 nullptr, nullptr, nullptr};
    deadline_source_ = g_source_new(&funcs, sizeof(GSource));
    g_source_set_ready_time(deadline_source_, -1);
    g_source_set_priority(deadline_source_, G_PRIORITY_DEFAULT);
    g_source_attach(deadline_source_, context_);
}

MainContextPump::~MainContextPump() {
    g_source_destroy(deadline_source_);
    g_source_unref(deadline_source_);
    g_main_context_unref(context_);
}

Status MainContextPump::prepare_process() {
    if (!on_main_thread()) {
        return Error{"事件循环只能在主线程创建"};
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"无法连接图形显示"};
    }
    return Status::ok();
}

void MainContextPump::quit() {
    ending_ = true;
    waker_->wake();
}

void MainContextPump::window_gone() {
    if (--windows_ == 0) {
        ending_ = true;
        waker_->wake();
    }
}

// Signal handlers run inside handler calls too (a nested dialog loop, showing a window),
// so events are queued and handed over only when no call is running: the handler never
// sees a second event in the middle of the first.
void MainContextPump::window_event(const WindowEvent& event) {
    if (!client_) {
        return;
    }
    pending_.push_back(event);
    if (!in_call_) {
        flush_window_events();
    }
}

template <class F> void MainContextPump::call(F&& f) {
    in_call_ = true;
    f();
    mode_ = client_->wait_mode();
    in_call_ = false;
    flush_window_events();
}

void MainContextPump::flush_window_events() {
    while (!pending_.empty() && !in_call_) {
        const WindowEvent e = pending_.front();
        pending_.pop_front();
        in_call_ = true;
        client_->window_event(e);
        mode_ = client_->wait_mode();
        in_call_ = false;
    }
}

void MainContextPump::dispatch_pending() {
    while (!ending_ && g_main_context_pending(context_)) {
        g_main_context_iteration(context_, FALSE);
    }
}

WakeCause MainContextPump::wait(const WaitMode& mode) {
    switch (mode.kind) {
    case WaitMode::Kind::Poll:
        return WakeCause::Poll;
    case WaitMode::Kind::Wait:
        g_main_context_iteration(context_, TRUE);
        return WakeCause::EventBeforeDeadline;
    case WaitMode::Kind::WaitUntil:
        break;
    }
    for (;;) {
        if (MonoClock::now() >= mode.deadline) {
            return WakeCause::DeadlineReached;
        }
        g_source_set_ready_time(deadline_source_, ready_time_us(mode.deadline));
        const gint64 armed = g_source_get_ready_time(deadline_source_);
        g_main_context_iteration(context_, TRUE);
        // The dispatch disarms the source; still armed means something else woke the loop.
        const bool fired = g_source_get_ready_time(deadline_source_) != armed;
        g_source_set_ready_time(deadline_source_, -1);
        if (!fired) {
            return WakeCause::EventBeforeDeadline;
        }
    }
}

void MainContextPump::run_client(Client& client) {
    if (ran_) {
        return;
    }
    ran_ = true;
    client_ = &client;
    WakeCause cause = WakeCause::LoopStart;
    for (;;) {
        call([&] { client.wake(cause); });
        dispatch_pending();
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
    client.ended();
    client_ = nullptr;
}

} // namespace qmk::gtk
