#include "platform/gtk/event_loop_gtk.hpp"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace qmk::gtk {

namespace {

bool on_main_thread() {
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

// The wait-until deadline as a source of the context. Its prepare step hands GLib the time
// left as the poll's timeout, so arming it is a plain store on the main thread: a source
// with a ready time instead would signal the context's wake-up on every change of it, and
// the next wait would return at once, for nothing, every time it was armed.
struct DeadlineSource {
    GSource source;
    MonoInstant due; // max(): disarmed
    bool fired;
};

constexpr MonoInstant DISARMED = MonoInstant::max();

gboolean deadline_prepare(GSource* source, gint* timeout) {
    auto* d = reinterpret_cast<DeadlineSource*>(source);
    if (d->due == DISARMED) {
        *timeout = -1;
        return FALSE;
    }
    const MonoInstant now = MonoClock::now();
    if (now >= d->due) {
        *timeout = 0;
        return TRUE;
    }
    // Rounded up: waking a little late is re-checked cheaply, waking early never counts.
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(d->due - now).count();
    *timeout = left > G_MAXINT ? G_MAXINT : gint(left);
    return FALSE;
}

gboolean deadline_check(GSource* source) {
    const auto* d = reinterpret_cast<DeadlineSource*>(source);
    return d->due != DISARMED && MonoClock::now() >= d->due;
}

gboolean deadline_dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* d = reinterpret_cast<DeadlineSource*>(source);
    d->fired = true;
    d->due = DISARMED;
    return G_SOURCE_CONTINUE;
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

MainContextPump::MainContextPump(std::shared_ptr<Waker> waker)
    : WakerPump(std::move(waker)), context_(g_main_context_ref(g_main_context_default())) {
    static GSourceFuncs funcs = {&deadline_prepare, &deadline_check, &deadline_dispatch,
                                 nullptr,           nullptr,         nullptr};
    deadline_source_ = g_source_new(&funcs, sizeof(DeadlineSource));
    auto* d = reinterpret_cast<DeadlineSource*>(deadline_source_);
    d->due = DISARMED;
    d->fired = false;
    g_source_set_priority(deadline_source_, G_PRIORITY_DEFAULT);
    g_source_attach(deadline_source_, context_);
}

MainContextPump::~MainContextPump() {
    g_source_destroy(deadline_source_);
    g_source_unref(deadline_source_);
    g_main_context_unref(context_);
}

Result<std::shared_ptr<Waker>> MainContextPump::prepare() {
    if (!on_main_thread()) {
        return Error{"事件循环只能在主线程创建"};
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"无法连接图形显示"};
    }
    return std::make_shared<Waker>(g_main_context_default());
}

bool MainContextPump::dispatch_pending() {
    while (!ending() && g_main_context_pending(context_)) {
        g_main_context_iteration(context_, FALSE);
    }
    return true;
}

// One blocking iteration of the context; with a deadline, the deadline source arms the
// poll's timeout and tells afterwards whether it was the time that ended the sleep.
bool MainContextPump::wait_for_event(std::optional<MonoInstant> until) {
    if (!until) {
        g_main_context_iteration(context_, TRUE);
        return true;
    }
    auto* d = reinterpret_cast<DeadlineSource*>(deadline_source_);
    d->due = *until;
    d->fired = false;
    g_main_context_iteration(context_, TRUE);
    const bool fired = d->fired;
    d->due = DISARMED;
    return !fired;
}

} // namespace qmk::gtk
