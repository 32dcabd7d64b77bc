#pragma once
// The main thread's event loop over GLib's main context. GTK and WebKitGTK deliver all of
// their events through that context, so the loop runs it: it dispatches whatever is ready,
// sleeps in the context's own poll according to the handler's wait mode, and delivers
// application events that other threads post through a proxy.
#include <glib.h>

#include <memory>
#include <optional>

#include "platform/event_pump.hpp"
#include "platform/result.hpp"

namespace qmk::gtk {

class Window;

// Wakes a sleeping loop from any thread; thread-safe.
class Waker {
public:
    explicit Waker(GMainContext* context);
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void wake() const;

private:
    GMainContext* context_;
};

// The dispatching and waiting of the loop, over the default main context.
class MainContextPump : public WakerPump<Waker> {
public:
    ~MainContextPump() override;

protected:
    // Initialises GTK on the calling thread, which must be the process's main thread; the
    // error says why the loop cannot be created.
    static Result<std::shared_ptr<Waker>> prepare();
    explicit MainContextPump(std::shared_ptr<Waker> waker);

private:
    friend class Window;
    bool dispatch_pending() override;
    bool wait_for_event(std::optional<MonoInstant> until) override;

    GMainContext* context_;
    // Ready at the wait-until deadline; disarmed otherwise, so it never wakes a loop that
    // waits without one.
    GSource* deadline_source_ = nullptr;
};

template <class E> using EventLoopProxy = qmk::EventLoopProxy<E>;
// Main thread only (refused elsewhere, and when there is no display).
template <class E> using EventLoop = PumpedLoop<MainContextPump, E>;

} // namespace qmk::gtk
