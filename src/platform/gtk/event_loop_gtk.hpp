#pragma once
// The main thread's event loop over GLib's main context. GTK and WebKitGTK deliver all of
// their events through that context, so the loop runs it: it dispatches whatever is ready,
// sleeps in the context's own poll according to the handler's wait mode, and delivers
// application events that other threads post through a proxy.
#include <glib.h>

#include <deque>
#include <memory>
#include <utility>

#include "platform/event_queue.hpp"
#include "platform/loop_client.hpp"
#include "platform/loop_handler.hpp"
#include "platform/result.hpp"

namespace qmk::gtk {

class Window;

// Wakes a sleeping loop from any thread. Shared by the loop and every proxy copy, so it
// outlives the loop when a background thread still holds a proxy.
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

// The part of the loop that does not depend on the application's event type.
class MainContextPump {
public:
    ~MainContextPump();
    MainContextPump(const MainContextPump&) = delete;
    MainContextPump& operator=(const MainContextPump&) = delete;

    // Ends the loop after the current handler call. Main thread only.
    void quit();

    // The loop also ends when its last window has been destroyed.
    using Client = LoopClient;

protected:
    explicit MainContextPump(std::shared_ptr<Waker> waker);
    // Initialises GTK on the calling thread, which must be the process's main thread; the
    // error says why the loop cannot be created.
    static Status prepare_process();
    void run_client(Client& client);
    std::shared_ptr<Waker> waker_;

private:
    friend class Window;
    void window_created() { ++windows_; }
    void window_gone();
    void window_event(const WindowEvent& event);
    template <class F> void call(F&& f);
    void flush_window_events();
    void dispatch_pending();
    WakeCause wait(const WaitMode& mode);

    GMainContext* context_;
    // Ready at the wait-until deadline; disarmed otherwise, so it never wakes a loop that
    // waits without one.
    GSource* deadline_source_ = nullptr;
    Client* client_ = nullptr;
    bool in_call_ = false;
    bool ran_ = false;
    bool ending_ = false;
    int windows_ = 0;
    WaitMode mode_ = WaitMode::wait();
    std::deque<WindowEvent> pending_;
};

template <class E> using EventLoopProxy = qmk::EventLoopProxy<E>;

template <class E> class EventLoop : public MainContextPump {
public:
    // Main thread only (refused elsewhere, and when there is no display).
    static Result<std::unique_ptr<EventLoop>> create() {
        Status ready = prepare_process();
        if (!ready) {
            return Error{ready.message()};
        }
        auto waker = std::make_shared<Waker>(g_main_context_default());
        return std::unique_ptr<EventLoop>(new EventLoop(std::move(waker)));
    }

    // A loop that is discarded without having run accepts no more posts either.
    ~EventLoop() { queue_->close(); }

    EventLoopProxy<E> proxy() const { return EventLoopProxy<E>(queue_); }

    // Runs until quit() or until the last window is destroyed, then closes the queue and
    // calls on_loop_ended. Runs once.
    void run(LoopHandler<E>& handler) {
        QueueClient<E> a{handler, *queue_};
        run_client(a);
    }

private:
    explicit EventLoop(std::shared_ptr<Waker> waker)
        : MainContextPump(waker),
          queue_(std::make_shared<EventQueue<E>>([w = std::move(waker)] { w->wake(); })) {}

    std::shared_ptr<EventQueue<E>> queue_;
};

} // namespace qmk::gtk
