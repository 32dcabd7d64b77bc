#include "app/app_services_win.hpp"

#include <windows.h>

#include <system_error>
#include <thread>

#include "app/window_and_core.hpp"
#include "content/clipboard_win.hpp"
#include "net/probe_threads.hpp"
#include "platform/guarded.hpp"
#include "settings/cleanup_command.hpp"
#include "settings/config.hpp"

namespace qmk {

bool start_detached_thread(std::function<void()> body) {
    try {
        // No exception may leave a thread body: std::terminate would end the client.
        std::thread([body = std::move(body)] { run_guarded(body); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

AppServices production_services(std::function<Result<std::unique_ptr<CoreOps>>()> make_core) {
    AppServices s;
    s.now = [] { return MonoClock::now(); };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.start_thread = start_detached_thread;
    s.retry_probe = [](AppEventPoster p) { retry_probe(home_url(), std::move(p)); };
    s.start_cleanup_command = [](const std::string& dir) { start_cleanup_command(dir); };
    // ExitProcess, not exit(): the main thread is inside the loop and must not run static
    // destructors under it.
    s.exit_process = [](int code) { ExitProcess(static_cast<UINT>(code)); };
    s.read_clipboard_text = [] { return win::read_clipboard_text(); };
    s.wait_browser_exit = [](BrowserExitSignal& signal, std::chrono::milliseconds limit) {
        return signal.wait_for(limit);
    };
    s.create_core = std::move(make_core);
    s.show_core_failure = show_core_failure_dialog;
    return s;
}

} // namespace qmk
