#include "platform/win32/main_thread_tasks_win.hpp"

#include "platform/guarded.hpp"

namespace qmk::win {

std::shared_ptr<MainThreadTasks> MainThreadTasks::create() {
    static const ATOM window_class = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MainThreadTasks::window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QmkMainThreadTasks";
        return RegisterClassExW(&wc);
    }();
    std::shared_ptr<MainThreadTasks> tasks(new MainThreadTasks());
    tasks->self_ = tasks;
    // A message-only window: modal loops dispatch its messages, which they would not do
    // for a message posted to the thread itself.
    if (window_class != 0) {
        tasks->window_ = CreateWindowExW(0, MAKEINTATOM(window_class), L"", 0, 0, 0, 0, 0,
                                         HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    if (tasks->window_) {
        SetWindowLongPtrW(tasks->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tasks.get()));
    }
    return tasks;
}

MainThreadTasks::~MainThreadTasks() {
    close();
}

TaskPoster MainThreadTasks::poster() {
    return [weak = self_](std::function<void()> task) {
        const std::shared_ptr<MainThreadTasks> tasks = weak.lock();
        return tasks && tasks->post(std::move(task));
    };
}

bool MainThreadTasks::post(std::function<void()> task) {
    if (!window_) {
        return false;
    }
    tasks_.push_back(std::move(task));
    if (tasks_.size() == 1 && !PostMessageW(window_, WM_APP, 0, 0)) {
        tasks_.pop_back();
        return false;
    }
    return true;
}

void MainThreadTasks::close() {
    if (window_) {
        DestroyWindow(window_); // its waiting wake-up goes with it
        window_ = nullptr;
    }
    tasks_.clear();
}

LRESULT CALLBACK MainThreadTasks::window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* tasks = reinterpret_cast<MainThreadTasks*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (msg != WM_APP || !tasks) {
        return DefWindowProcW(w, msg, wp, lp);
    }
    tasks->run_all();
    return 0;
}

// A task may run a modal dialog whose message loop dispatches the next wake-up; the tasks
// posted meanwhile wait here in the queue instead of opening a second dialog on top.
void MainThreadTasks::run_all() {
    if (running_) {
        return;
    }
    // A task may close the queue or drop the last poster; the queue stays until the end.
    const std::shared_ptr<MainThreadTasks> keep = self_.lock();
    running_ = true;
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        run_guarded(task); // one failing task must not stop the ones after it
    }
    running_ = false;
}

} // namespace qmk::win
