#pragma once
// A first-in first-out queue shared by any number of posting threads and the one thread
// that consumes it. Posting wakes the consumer through a callback given at construction;
// once the queue is closed every post fails and the event is dropped.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace qmk {

template <class E> class EventQueue {
public:
    // `wake` is called after every successful post, outside the lock, from the posting
    // thread. It must be safe to call from any thread and may coalesce wake-ups.
    explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Appends the event; false (and the event is gone) once the queue has been closed.
    bool push(E event) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            items_.push_back(std::move(event));
        }
        if (wake_) {
            wake_();
        }
        return true;
    }

    // The oldest event, or nothing when the queue is empty or closed.
    std::optional<E> pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            return std::nullopt;
        }
        std::optional<E> e(std::move(items_.front()));
        items_.pop_front();
        return e;
    }

    // From now on every push fails. Events still waiting are dropped: nobody will
    // consume them.
    void close() {
        std::deque<E> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(items_);
        }
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<E> items_;
    bool closed_ = false;
    std::function<void()> wake_;
};

} // namespace qmk
