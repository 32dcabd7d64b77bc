// The entry point: a windowed program without console that reads no command line.
#include <windows.h>

#include <cstdio>
#include <utility>

#include "app/app_handler.hpp"
#include "app/app_services_win.hpp"
#include "app/window_and_core.hpp"
#include "net/network_watcher.hpp"
#include "platform/guarded.hpp"
#include "platform/win32/event_loop_win.hpp"
#include "settings/data_dir.hpp"
#include "settings/diag_log.hpp"
#include "settings/start_banner.hpp"

namespace {

using namespace qmk;

AppEventPoster poster_for(const win::EventLoop<AppEvent>& loop) {
    return [proxy = loop.proxy()](AppEvent e) { return proxy.post(std::move(e)); };
}

int run_client() {
    // First: every boundary (thread bodies included) reports what it caught to the log.
    set_internal_error_sink([](const std::string& line) { diag_log(line); });
    // The data directory must exist and be empty before the core starts on it. The choice
    // starts from the executable's folder (its write probe).
    const std::string data_dir = choose_data_dir();
    reset_data_dir(data_dir);
    write_start_banner(data_dir);

    auto loop = win::EventLoop<AppEvent>::create();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.message().c_str());
        return 0;
    }
    const AppEventPoster poster = poster_for(*loop.value());

    // Before the window exists; its first report waits in the queue until the loop runs.
    // Without a thread the client simply never leaves the online state.
    (void)start_detached_thread([p = poster] { network_watcher(p); });

    std::optional<WindowAndCore> wc = create_window_and_core(*loop.value(), data_dir, poster);
    if (!wc) {
        return 0;
    }
    AppState state;
    state.data_dir = data_dir;
    state.active_core = std::move(wc->core);
    state.window = std::move(wc->window);
    state.offline_html = std::move(wc->offline_html);
    AppHandler handler(std::move(state), poster, production_services(std::move(wc->make_core)));
    loop.value()->run(handler);
    // Normally the exit thread ends the process first; the loop only ends here when the
    // window was destroyed from outside, and the handler's discard then runs the cleanup.
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return run_client();
}
