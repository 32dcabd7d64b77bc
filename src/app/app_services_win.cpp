#include "app/app_services_win.hpp"

#include <windows.h>

#include <system_error>
#include <thread>

#include "content/clipboard_win.hpp"
#include "net/network_watcher.hpp"
#include "settings/cleanup_command.hpp"

namespace qmk {

bool start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

AppServices production_services() {
    AppServices s;
    s.now = [] { return MonoClock::now(); };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.start_thread = start_detached_thread;
    s.retry_probe = [](AppEventPoster p) { retry_probe(std::move(p)); };
    s.start_cleanup_command = [](const std::string& dir) { start_cleanup_command(dir); };
    // ExitProcess, not exit(): the main thread is inside the loop and must not run static
    // destructors under it.
    s.exit_process = [](int code) { ExitProcess(static_cast<UINT>(code)); };
    s.read_clipboard_text = [] { return win::read_clipboard_text(); };
    return s;
}

} // namespace qmk
