#pragma once
// The main thread's event loop over the Win32 message queue. It dispatches every window
// message (embedded browser controls and modal dialogs depend on that pump), sleeps
// according to the handler's wait mode, delivers application events that other threads
// post through a proxy, and runs the tasks posted for after the current event.
#include <windows.h>

#include <deque>
#include <memory>
#include <utility>

#include "platform/event_queue.hpp"
#include "platform/loop_client.hpp"
#include "platform/loop_handler.hpp"
#include "platform/result.hpp"
#include "platform/win32/main_thread_tasks_win.hpp"
#include "platform/win32/unique_handle_win.hpp"

namespace qmk::win {

class Window;

// Wakes a waiting loop from any thread. Shared by the loop and every proxy copy, so it
// outlives the loop when a background thread still holds a proxy.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    bool valid() const { return static_cast<bool>(event_); }
    void wake() const;
    HANDLE handle() const { return event_.get(); }

private:
    UniqueHandle event_;
};

// The part of the loop that does not depend on the application's event type.
class MessagePump {
public:
    ~MessagePump();
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;

    // Ends the loop after the current handler call, as WM_QUIT does. Main thread only.
    void quit();

    DWORD thread_id() const { return thread_; }

    // Runs tasks on the main thread after the caller has returned; refused once the loop has
    // ended. Main thread only.
    TaskPoster task_poster() const { return tasks_->poster(); }

    // The loop also ends when its last window has been destroyed.
    using Client = LoopClient;

protected:
    MessagePump(std::shared_ptr<Waker> waker);
    // Sets the process's DPI awareness and checks the calling thread; the error says why
    // the loop cannot be created.
    static Status prepare_process();
    void run_client(Client& client);
    std::shared_ptr<Waker> waker_;

private:
    std::shared_ptr<MainThreadTasks> tasks_;
    friend class Window;
    void window_created() { ++windows_; }
    void window_gone();
    void window_event(const WindowEvent& event);
    template <class F> void call(F&& f);
    void flush_window_events();
    bool dispatch_pending();
    WakeCause wait(const WaitMode& mode);

    DWORD thread_;
    Client* client_ = nullptr;
    bool in_call_ = false;
    bool ran_ = false;
    bool ending_ = false;
    int windows_ = 0;
    WaitMode mode_ = WaitMode::wait();
    std::deque<WindowEvent> pending_;
};

template <class E> using EventLoopProxy = qmk::EventLoopProxy<E>;

template <class E> class EventLoop : public MessagePump {
public:
    // Main thread only (refused elsewhere). Makes the process per-monitor DPI aware.
    static Result<std::unique_ptr<EventLoop>> create() {
        Status ready = prepare_process();
        if (!ready) {
            return Error{ready.message()};
        }
        auto waker = std::make_shared<Waker>();
        if (!waker->valid()) {
            return Error{"CreateEventW 失败"};
        }
        return std::unique_ptr<EventLoop>(new EventLoop(std::move(waker)));
    }

    // A loop that is discarded without having run accepts no more posts either.
    ~EventLoop() { queue_->close(); }

    EventLoopProxy<E> proxy() const { return EventLoopProxy<E>(queue_); }

    // Runs until WM_QUIT or until the last window is destroyed, then closes the queue
    // and calls on_loop_ended. Runs once.
    void run(LoopHandler<E>& handler) {
        QueueClient<E> a{handler, *queue_};
        run_client(a);
    }

private:
    explicit EventLoop(std::shared_ptr<Waker> waker)
        : MessagePump(waker),
          queue_(std::make_shared<EventQueue<E>>([w = std::move(waker)] { w->wake(); })) {}

    std::shared_ptr<EventQueue<E>> queue_;
};

} // namespace qmk::win
