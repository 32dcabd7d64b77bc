#pragma once
// The main thread's event loop, written once for every window system. A pass of the loop
// wakes the handler, lets the window system dispatch what is ready, hands over the posted
// events one by one and then sleeps by the handler's wait mode. Window events that arrive
// while a handler call runs wait until it has returned. Only the two steps that touch the
// window system, dispatching and waiting, belong to each platform's pump.
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "platform/event_queue.hpp"
#include "platform/loop_client.hpp"
#include "platform/loop_handler.hpp"
#include "platform/result.hpp"

namespace qmk {

class EventPump {
public:
    virtual ~EventPump() = default;
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Ends the loop after the current handler call. Main thread only.
    void quit() { end(); }

    // The loop also ends when its last window has been destroyed.
    using Client = LoopClient;

protected:
    EventPump() = default;
    void run_client(Client& client);
    bool ending() const { return ending_; }

    // For the platform's window, on the main thread.
    void window_created() { ++windows_; }
    void window_gone();
    void window_event(const WindowEvent& event);

private:
    // Dispatches what the window system has ready, stopping as soon as the loop is ending;
    // false when the window system itself asks the loop to end.
    virtual bool dispatch_pending() = 0;
    // Sleeps until an event, a window message or a post arrives (true), or until `until`
    // has come (false). Without `until` it sleeps until something arrives.
    virtual bool wait_for_event(std::optional<MonoInstant> until) = 0;
    // Ends a sleeping wait_for_event; safe from any thread.
    virtual void wake() = 0;
    // The loop has stopped; the client is told next.
    virtual void loop_stopped() {}

    void end();
    WakeCause wait(const WaitMode& mode);
    template <class F> void call(F&& f);
    void flush_window_events();

    Client* client_ = nullptr;
    bool in_call_ = false;
    bool ran_ = false;
    bool ending_ = false;
    int windows_ = 0;
    WaitMode mode_ = WaitMode::wait();
    std::deque<WindowEvent> pending_;
};

// A pump whose sleep the platform's waker ends. The waker is shared with the queue of posted
// events, so it outlives the loop while a background thread still holds a proxy.
template <class W> class WakerPump : public EventPump {
public:
    using Waker = W;

protected:
    explicit WakerPump(std::shared_ptr<W> waker) : waker_(std::move(waker)) {}
    const W& waker() const { return *waker_; }

private:
    void wake() override { waker_->wake(); }
    std::shared_ptr<W> waker_;
};

// A platform's pump with the queue of one application event type. `Pump` gives
// `static Result<std::shared_ptr<typename Pump::Waker>> prepare()`, which readies the
// process and says why no loop can be made, and a constructor from that waker; the waker's
// `wake()` is safe from any thread.
template <class Pump, class E> class PumpedLoop final : public Pump {
public:
    // Main thread only; refused with the platform's reason elsewhere.
    static Result<std::unique_ptr<PumpedLoop>> create() {
        auto waker = Pump::prepare();
        if (!waker) {
            return Error{waker.message()};
        }
        return std::unique_ptr<PumpedLoop>(new PumpedLoop(std::move(waker.value())));
    }

    // A loop that is discarded without having run accepts no more posts either.
    ~PumpedLoop() override { queue_->close(); }

    EventLoopProxy<E> proxy() const { return EventLoopProxy<E>(queue_); }

    // Runs until quit() or until the last window is destroyed, then closes the queue and
    // calls on_loop_ended. Runs once.
    void run(LoopHandler<E>& handler) {
        QueueClient<E> client{handler, *queue_};
        this->run_client(client);
    }

private:
    using Waker = typename Pump::Waker;
    explicit PumpedLoop(std::shared_ptr<Waker> waker)
        : Pump(waker),
          queue_(std::make_shared<EventQueue<E>>([w = std::move(waker)] { w->wake(); })) {}

    std::shared_ptr<EventQueue<E>> queue_;
};

} // namespace qmk
