// The entry point: a windowed program without console that reads no command line.
#include <windows.h>

#include <cstdio>
#include <utility>

#include "app/app_handler.hpp"
#include "app/app_services_win.hpp"
#include "app/single_instance_win.hpp"
#include "app/toolkit_window_ops_win.hpp"
#include "app/window_and_core.hpp"
#include "net/probe_threads.hpp"
#include "platform/guarded.hpp"
#include "platform/win32/com_apartment_win.hpp"
#include "platform/win32/event_loop_win.hpp"
#include "platform/win32/system_library_win.hpp"
#include "settings/cleanup_command.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/diag_log.hpp"
#include "settings/start_banner.hpp"

namespace {

using namespace qmk;

AppEventPoster poster_for(const win::EventLoop<AppEvent>& loop) {
    return [proxy = loop.proxy()](AppEvent e) { return proxy.post(std::move(e)); };
}

void tell_in_use_by_other_user() {
    show_error_dialog(
        "客户端正在被本机的其他用户使用，无法同时打开。\n\n"
        "同一文件夹中的客户端同一时间只能由一位用户使用，请待对方关闭客户端后再打开。");
}

// True when this start may go on with the data directory. The claim is held for the rest of
// the process and then, through the cleanup command's inherited handle, until the directory
// is gone.
bool settle_data_dir_owner(const std::string& data_dir, InstanceStart& start) {
    start = claim_data_dir(data_dir);
    switch (start.verdict) {
    case InstanceVerdict::SwitchToHolder:
        switch_to_holder(start.holder_window);
        diag_log("客户端已在运行，切换到已打开的窗口");
        return false;
    case InstanceVerdict::OtherUser:
        tell_in_use_by_other_user();
        return false;
    case InstanceVerdict::Run:
        inherit_into_cleanup(start.guard);
        return true;
    }
    return true;
}

void mark_main_window(const WindowAndCore& wc, std::uint64_t key) {
    if (auto* ops = dynamic_cast<ToolkitWindowOps*>(wc.window.get())) {
        mark_holder_window(ops->window().hwnd(), key);
    }
}

int run_client() {
    // First: every boundary (thread bodies included) reports what it caught to the log.
    set_internal_error_sink([](const std::string& line) { diag_log(line); });
    // The data directory must exist and be empty before the core starts on it. The choice
    // starts from the executable's folder (its write probe); nothing in the directory is
    // touched before this start is known to be its only user.
    const std::string data_dir = choose_data_dir();
    InstanceStart instance;
    if (!settle_data_dir_owner(data_dir, instance)) {
        return 0;
    }
    reset_data_dir(data_dir);
    write_start_banner(data_dir);

    // The main thread's single-threaded apartment, which the browser core and the icon's
    // decoder need: joined before anything of theirs exists, left after all of it is gone.
    const win::ComApartment apartment(COINIT_APARTMENTTHREADED);
    auto loop = win::EventLoop<AppEvent>::create();
    if (!loop) {
        std::fputs((loop.message() + "\n").c_str(), stderr);
        return exit_code(ExitCode::WindowFailed);
    }
    const AppEventPoster poster = poster_for(*loop.value());
    ExitCode failure = ExitCode::Normal;

    // Before the window exists; its first report waits in the queue until the loop runs.
    // Without a thread the client simply never leaves the online state.
    (void)start_detached_thread([p = poster] { network_watcher(home_url(), p); });

    std::optional<WindowAndCore> wc =
        create_window_and_core(*loop.value(), data_dir, poster, failure);
    if (!wc) {
        return exit_code(failure);
    }
    mark_main_window(*wc, instance.key);
    AppState state;
    state.data_dir = data_dir;
    state.active_core = std::move(wc->core);
    state.window = std::move(wc->window);
    state.offline_html = std::move(wc->offline_html);
    AppHandler handler(std::move(state), poster, production_services(std::move(wc->make_core)));
    loop.value()->run(handler);
    // Normally the exit thread ends the process first; the loop only ends here when the
    // window was destroyed from outside, and the handler's discard then runs the cleanup.
    return exit_code(ExitCode::Normal);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything can load a DLL by name.
    win::restrict_dll_search_to_system();
    return run_client();
}
