#pragma once
// What both platforms' event loops share above their message pumps: the pump's view of the
// handler (one interface, whatever the application's event type), the adapter that feeds it
// a handler and its queue of posted events, and the copyable proxy that posts to that queue
// from any thread. Each loop keeps the rest itself: how it waits and dispatches, and its own
// calls to run, quit and deliver window events.
#include <memory>
#include <optional>
#include <utility>

#include "platform/event_queue.hpp"
#include "platform/loop_handler.hpp"

namespace qmk {

// The handler as a pump sees it.
struct LoopClient {
    virtual void wake(WakeCause cause) = 0;
    virtual void window_event(const WindowEvent& event) = 0;
    // Delivers the oldest posted event; false when there was none.
    virtual bool deliver_one() = 0;
    virtual void ended() = 0;
    virtual WaitMode wait_mode() const = 0;

protected:
    ~LoopClient() = default;
};

// A LoopHandler and the queue its events are posted to, as one LoopClient. Ending the loop
// closes the queue first, so a post that races the end fails instead of being lost unseen.
template <class E> struct QueueClient final : LoopClient {
    QueueClient(LoopHandler<E>& h, EventQueue<E>& q) : handler(h), queue(q) {}
    void wake(WakeCause cause) override { handler.on_wake(cause); }
    void window_event(const WindowEvent& e) override { handler.on_window_event(e); }
    bool deliver_one() override {
        std::optional<E> e = queue.pop();
        if (!e) {
            return false;
        }
        handler.on_user_event(std::move(*e));
        return true;
    }
    void ended() override {
        queue.close();
        handler.on_loop_ended();
    }
    WaitMode wait_mode() const override { return handler.wait_mode(); }
    LoopHandler<E>& handler;
    EventQueue<E>& queue;
};

// A copyable handle that posts to one loop from any thread.
template <class E> class EventLoopProxy {
public:
    explicit EventLoopProxy(std::shared_ptr<EventQueue<E>> q) : queue_(std::move(q)) {}
    // Appends the event and wakes the loop; false once the loop has ended (the event is
    // dropped).
    bool post(E event) const { return queue_->push(std::move(event)); }

private:
    std::shared_ptr<EventQueue<E>> queue_;
};

} // namespace qmk
