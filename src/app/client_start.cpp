#include "app/client_start.hpp"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "content/pages.hpp"
#include "net/probe_threads.hpp"
#include "platform/guarded.hpp"
#include "settings/config.hpp"
#include "settings/data_dir.hpp"
#include "settings/diag_log.hpp"
#include "settings/start_banner.hpp"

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

AppServices client_services(const StartHooks& hooks, CoreMaker make_core) {
    AppServices s;
    s.now = [] { return MonoClock::now(); };
    s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    s.start_thread = start_detached_thread;
    s.retry_probe = [](AppEventPoster p) { retry_probe(home_url(), std::move(p)); };
    s.start_cleanup_command = hooks.start_cleanup_command;
    // The edition's immediate end: the main thread is inside the loop and must not run
    // static destructors under it.
    s.exit_process = hooks.exit_process;
    s.read_clipboard_text = hooks.read_clipboard_text;
    s.wait_browser_exit = [](BrowserExitSignal& signal, std::chrono::milliseconds limit) {
        return signal.wait_for(limit);
    };
    s.exit_once_browser_gone = hooks.exit_once_browser_gone;
    s.create_core = std::move(make_core);
    s.show_core_failure = hooks.show_core_failure;
    return s;
}

WebViewConfig client_view_config(const std::string& data_dir) {
    WebViewConfig config;
    config.data_dir = data_dir;
    config.document_scripts = {std::string(channel_script()), overlay_script_with_logo(),
                               std::string(menu_script())};
    config.initial_html = loading_html();
    return config;
}

std::string window_failure_text(const std::string& reason) {
    return "窗口创建失败：" + reason + "\n\n请确认本机显示驱动与系统组件正常后重试。";
}

std::optional<WindowAndCore>
with_first_core(std::unique_ptr<WindowOps> window, CoreMaker make_core,
                const std::function<void(const std::string& reason)>& show_core_failure,
                ExitCode& failure) {
    auto core = make_core();
    if (!core) {
        diag_log("内核创建失败：" + core.message());
        show_core_failure(core.message());
        failure = ExitCode::CoreFailed;
        return std::nullopt;
    }
    WindowAndCore out;
    out.window = std::move(window);
    out.core = std::move(core.value());
    out.offline_html = offline_html();
    out.make_core = std::move(make_core);
    return out;
}

namespace {

// The data directory this run may use, emptied, with the banner written; nothing when the
// start ends here, `code` then holding its exit code.
std::optional<std::string> settle_data_dir(const StartHooks& hooks, int& code) {
    code = exit_code(ExitCode::Normal);
    // Nothing in the data directory is touched before this start is known to be its only
    // user.
    const std::string data_dir = choose_data_dir();
    if (hooks.banner_before_claim) {
        write_start_banner(data_dir);
    }
    if (!settle_data_dir_owner(hooks, data_dir)) {
        return std::nullopt;
    }
    reset_data_dir(data_dir);
    if (!hooks.banner_before_claim) {
        write_start_banner(data_dir);
    }
    if (hooks.data_dir_usable && !hooks.data_dir_usable(data_dir)) {
        code = 1;
        return std::nullopt;
    }
    return data_dir;
}

} // namespace

int run_client(const StartHooks& hooks) {
    // First: every boundary (thread bodies included) reports what it caught to the log.
    set_internal_error_sink([](const std::string& line) { diag_log(line); });
    int code = 0;
    const std::optional<std::string> data_dir = settle_data_dir(hooks, code);
    if (!data_dir) {
        return code;
    }
    Result<AppEventPoster> poster = hooks.create_loop();
    if (!poster) {
        std::fputs((poster.message() + "\n").c_str(), stderr);
        return exit_code(ExitCode::WindowFailed);
    }
    if (hooks.before_probe_threads) {
        hooks.before_probe_threads();
    }
    // Before the window exists; its first report waits in the queue until the loop runs.
    // Without a thread the client simply never leaves the online state.
    (void)start_detached_thread([p = poster.value()] { network_watcher(home_url(), p); });

    ExitCode failure = ExitCode::Normal;
    std::optional<WindowAndCore> wc =
        hooks.create_window_and_core(*data_dir, poster.value(), failure);
    if (!wc) {
        return exit_code(failure);
    }
    const std::shared_ptr<void> announced =
        hooks.announce_window ? hooks.announce_window(*wc->window) : nullptr;
    AppState state;
    state.data_dir = *data_dir;
    state.active_core = std::move(wc->core);
    state.window = std::move(wc->window);
    state.offline_html = std::move(wc->offline_html);
    AppHandler handler(std::move(state), poster.value(),
                       client_services(hooks, std::move(wc->make_core)));
    hooks.run_loop(handler);
    // Normally the exit thread ends the process first; the loop only ends here when the
    // window was destroyed from outside, and the handler's discard then runs the cleanup.
    return exit_code(ExitCode::Normal);
}

} // namespace qmk
