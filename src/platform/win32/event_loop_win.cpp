#include "platform/win32/event_loop_win.hpp"

#include <chrono>

#include "platform/win32/proc_address_win.hpp"
#include "platform/win32/system_library_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {

namespace {

// The CRT runs static initialisers on the thread that starts the process, so this is the
// main thread's id: the loop refuses to be created anywhere else.
const DWORD main_thread_id = GetCurrentThreadId();

// Per-monitor v2 exists from Windows 10 1703; older systems get the best they offer. Each
// call fails harmlessly once the awareness has been set (for example by a manifest).
void make_process_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto set_context =
            loaded_proc_address<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (set_context(reinterpret_cast<HANDLE>(-4)) || // PER_MONITOR_AWARE_V2
            set_context(reinterpret_cast<HANDLE>(-3))) { // PER_MONITOR_AWARE
            return;
        }
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return; // already set for this process
        }
    }
    if (HMODULE shcore = load_system_library(L"shcore.dll")) {
        using SetAwareness = HRESULT(WINAPI*)(int);
        auto set_awareness = proc_address<SetAwareness>(shcore, "SetProcessDpiAwareness");
        const bool done = set_awareness && SUCCEEDED(set_awareness(2)); // PER_MONITOR
        FreeLibrary(shcore);
        if (done) {
            return;
        }
    }
    SetProcessDPIAware();
}

DWORD wait_timeout_ms(MonoInstant now, MonoInstant deadline) {
    using namespace std::chrono;
    // Rounded up: waking a little late is re-checked cheaply, waking early never counts.
    const auto left = ceil<milliseconds>(deadline - now).count();
    return left >= static_cast<long long>(INFINITE - 1) ? INFINITE - 1 : DWORD(left);
}

} // namespace

Waker::Waker() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Waker::~Waker() = default;

void Waker::wake() const {
    SetEvent(event_.get());
}

MessagePump::MessagePump(std::shared_ptr<Waker> waker)
    : waker_(std::move(waker)), tasks_(MainThreadTasks::create()), thread_(GetCurrentThreadId()) {}

MessagePump::~MessagePump() {
    tasks_->close();
}

Status MessagePump::prepare_process() {
    if (GetCurrentThreadId() != main_thread_id) {
        return Error{"事件循环只能在主线程创建"};
    }
    make_process_dpi_aware();
    return Status::ok();
}

// No WM_QUIT: it would stay in the thread's queue and end the next loop or pump at once.
void MessagePump::quit() {
    ending_ = true;
    waker_->wake();
}

void MessagePump::window_gone() {
    if (--windows_ == 0) {
        ending_ = true;
    }
}

// Window procedures run inside handler calls too (showing a window sends WM_SIZE at once),
// so events are queued and handed over only when no call is running: the handler never
// sees a second event in the middle of the first.
void MessagePump::window_event(const WindowEvent& event) {
    if (!client_) {
        return;
    }
    pending_.push_back(event);
    if (!in_call_) {
        flush_window_events();
    }
}

template <class F> void MessagePump::call(F&& f) {
    in_call_ = true;
    f();
    mode_ = client_->wait_mode();
    in_call_ = false;
    flush_window_events();
}

void MessagePump::flush_window_events() {
    while (!pending_.empty() && !in_call_) {
        const WindowEvent e = pending_.front();
        pending_.pop_front();
        in_call_ = true;
        client_->window_event(e);
        mode_ = client_->wait_mode();
        in_call_ = false;
    }
}

// Dispatches everything waiting in the thread's message queue; false once WM_QUIT came.
bool MessagePump::dispatch_pending() {
    MSG msg;
    while (!ending_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

WakeCause MessagePump::wait(const WaitMode& mode) {
    const HANDLE h = waker_->handle();
    const DWORD flags = MWMO_INPUTAVAILABLE;
    switch (mode.kind) {
    case WaitMode::Kind::Poll:
        // Whatever ends the short sleep, the pass that follows is a poll pass.
        (void)wait(WaitMode::wait_until(MonoClock::now() + POLL_PAUSE));
        return WakeCause::Poll;
    case WaitMode::Kind::Wait:
        MsgWaitForMultipleObjectsEx(1, &h, INFINITE, QS_ALLINPUT, flags);
        return WakeCause::EventBeforeDeadline;
    case WaitMode::Kind::WaitUntil:
        break;
    }
    for (;;) {
        const MonoInstant now = MonoClock::now();
        if (now >= mode.deadline) {
            return WakeCause::DeadlineReached;
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &h, wait_timeout_ms(now, mode.deadline),
                                                    QS_ALLINPUT, flags);
        if (r != WAIT_TIMEOUT) {
            return WakeCause::EventBeforeDeadline;
        }
    }
}

void MessagePump::run_client(Client& client) {
    if (ran_) {
        return;
    }
    ran_ = true;
    client_ = &client;
    WakeCause cause = WakeCause::LoopStart;
    for (;;) {
        call([&] { client.wake(cause); });
        if (!ending_ && !dispatch_pending()) {
            ending_ = true;
        }
        while (!ending_) {
            bool delivered = false;
            call([&] { delivered = client.deliver_one(); });
            if (!delivered) {
                break;
            }
        }
        if (ending_) {
            break;
        }
        cause = wait(mode_);
    }
    pending_.clear();
    tasks_->close();
    client.ended();
    client_ = nullptr;
}

} // namespace qmk::win
