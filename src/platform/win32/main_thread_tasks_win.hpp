#pragma once
// A queue of tasks for the main thread, run from its message queue. The event loop owns one
// and refuses its posts once it has ended.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>

namespace qmk::win {

// Posts work to the main thread: true when the task was queued, false when it was dropped.
using TaskPoster = std::function<bool(std::function<void()> task)>;

// Work for the main thread that must not run inside the code asking for it (a modal dialog
// inside a browser runtime's event). Each task runs from the thread's message queue after
// the poster has returned, under whichever loop dispatches then: the event loop's, a modal
// dialog's or a wait for the browser core. Main thread only.
class MainThreadTasks {
public:
    // Shared, so that every poster copy keeps the queue alive.
    static std::shared_ptr<MainThreadTasks> create();
    ~MainThreadTasks();
    MainThreadTasks(const MainThreadTasks&) = delete;
    MainThreadTasks& operator=(const MainThreadTasks&) = delete;

    // Queues `task`; false, and the task dropped, once closed or when the thread's message
    // queue refuses the wake-up. A task is never run inside this call.
    bool post(std::function<void()> task);
    // Refuses every later post and drops what still waits.
    void close();
    TaskPoster poster();

private:
    MainThreadTasks() = default;
    static LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    void run_all();

    HWND window_ = nullptr;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    std::weak_ptr<MainThreadTasks> self_;
};

} // namespace qmk::win
