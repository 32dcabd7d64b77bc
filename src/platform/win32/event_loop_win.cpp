#include "platform/win32/event_loop_win.hpp"

#include <chrono>
#include <utility>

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
    if (left <= 0) {
        return 0;
    }
    return left >= static_cast<long long>(INFINITE - 1) ? INFINITE - 1 : DWORD(left);
}

} // namespace

Waker::Waker() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Waker::~Waker() = default;

void Waker::wake() const {
    SetEvent(event_.get());
}

MessagePump::MessagePump(std::shared_ptr<Waker> waker)
    : WakerPump(std::move(waker)), tasks_(MainThreadTasks::create()),
      thread_(GetCurrentThreadId()) {}

MessagePump::~MessagePump() {
    tasks_->close();
}

Result<std::shared_ptr<Waker>> MessagePump::prepare() {
    if (GetCurrentThreadId() != main_thread_id) {
        return Error{"事件循环只能在主线程创建"};
    }
    make_process_dpi_aware();
    auto waker = std::make_shared<Waker>();
    if (!waker->valid()) {
        return Error{"CreateEventW 失败"};
    }
    return waker;
}

// Dispatches everything waiting in the thread's message queue; false once WM_QUIT came.
bool MessagePump::dispatch_pending() {
    MSG msg;
    while (!ending() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// The waker's event is auto-reset, so the wait that it ends also consumes it.
bool MessagePump::wait_for_event(std::optional<MonoInstant> until) {
    const HANDLE h = waker().handle();
    const DWORD timeout = until ? wait_timeout_ms(MonoClock::now(), *until) : INFINITE;
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &h, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return r != WAIT_TIMEOUT;
}

} // namespace qmk::win
