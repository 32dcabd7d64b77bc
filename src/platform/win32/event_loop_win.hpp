#pragma once
// The main thread's event loop over the Win32 message queue. It dispatches every window
// message (embedded browser controls and modal dialogs depend on that pump), sleeps
// according to the handler's wait mode, delivers application events that other threads
// post through a proxy, and runs the tasks posted for after the current event.
#include <windows.h>

#include <memory>
#include <optional>

#include "platform/event_pump.hpp"
#include "platform/result.hpp"
#include "platform/win32/main_thread_tasks_win.hpp"
#include "platform/win32/unique_handle_win.hpp"

namespace qmk::win {

class Window;

// Wakes a waiting loop from any thread: an auto-reset event the loop's wait includes.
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

// The dispatching and waiting of the loop, over the thread's message queue. The loop ends
// through quit(), never through a WM_QUIT of its own: that would stay in the thread's queue
// and end the next loop or pump at once.
class MessagePump : public WakerPump<Waker> {
public:
    ~MessagePump() override;

    DWORD thread_id() const { return thread_; }

    // Runs tasks on the main thread after the caller has returned; refused once the loop has
    // ended. Main thread only.
    TaskPoster task_poster() const { return tasks_->poster(); }

protected:
    // Sets the process's DPI awareness, checks the calling thread and makes the waker; the
    // error says why the loop cannot be created.
    static Result<std::shared_ptr<Waker>> prepare();
    explicit MessagePump(std::shared_ptr<Waker> waker);

private:
    friend class Window;
    void loop_stopped() override { tasks_->close(); }
    bool dispatch_pending() override;
    bool wait_for_event(std::optional<MonoInstant> until) override;

    std::shared_ptr<MainThreadTasks> tasks_;
    DWORD thread_;
};

template <class E> using EventLoopProxy = qmk::EventLoopProxy<E>;
// Main thread only (refused elsewhere). Makes the process per-monitor DPI aware.
template <class E> using EventLoop = PumpedLoop<MessagePump, E>;

} // namespace qmk::win
