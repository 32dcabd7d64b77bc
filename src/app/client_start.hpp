#pragma once
// The client's start-up, the same in every edition: the data directory, its claim and the
// banner, the event loop, the connectivity watcher, the main window with its browser core,
// then the loop until the end. An edition hands over only what its platform does
// differently, as the hooks below.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_handler.hpp"
#include "app/exit_codes.hpp"
#include "app/ports.hpp"
#include "app/single_instance.hpp"
#include "platform/web_view.hpp"

namespace qmk {

// The main window, in every edition: hidden until the reveal, maximised when first shown,
// never smaller than this (logical pixels), with VIEW_BACKGROUND behind the view.
inline constexpr int MAIN_WINDOW_MIN_WIDTH = 960;
inline constexpr int MAIN_WINDOW_MIN_HEIGHT = 620;

// Another user's client holds the data directory.
inline constexpr const char* IN_USE_BY_OTHER_USER_TEXT =
    "客户端正在被本机的其他用户使用，无法同时打开。\n\n"
    "同一文件夹中的客户端同一时间只能由一位用户使用，请待对方关闭客户端后再打开。";

// Builds a core in the main window with the client's configuration and handler bodies.
using CoreMaker = std::function<Result<std::unique_ptr<CoreOps>>()>;

struct WindowAndCore {
    std::unique_ptr<WindowOps> window;
    std::unique_ptr<CoreOps> core;
    std::string offline_html;
    // Another core in the same window with the same configuration, scripts and handlers,
    // for when the first one's browser process has died. Main thread only.
    CoreMaker make_core;
};

struct StartHooks {
    // The banner before the claim, so that a start which only hands over to the running
    // client leaves its lines under a banner of its own; otherwise it is written into the
    // emptied directory.
    bool banner_before_claim = false;
    // Claims the data directory for this start and keeps the claim (the edition holds it).
    std::function<InstanceVerdict(const std::string& data_dir)> claim_data_dir;
    // On SwitchToHolder: brings the holder's window forward where the claim did not already
    // ask the holder to. Empty: nothing.
    std::function<void()> switch_to_holder;
    // On Run: whether this start may go on, its claim handed on to the cleanup as needed.
    std::function<bool()> keep_claim;
    // After the emptying: false ends the start with 1. Empty: the directory is usable.
    std::function<bool(const std::string& data_dir)> data_dir_usable;
    // The modal error message box: caption APP_TITLE, error icon, no owner window.
    std::function<void(const std::string& text)> show_error;

    // Creates the edition's event loop, which lives on until after run_client returns; the
    // poster into it, or the reason.
    std::function<Result<AppEventPoster>()> create_loop;
    // Before any thread of the probe runs. Empty: nothing.
    std::function<void()> before_probe_threads;
    // The window with the first core in it; on failure the user has seen the dialog and
    // `failure` says which exit code start-up ends with.
    std::function<std::optional<WindowAndCore>(const std::string& data_dir, const AppEventPoster&,
                                               ExitCode& failure)>
        create_window_and_core;
    // Lets later starts find the window; what it returns is kept while the loop runs.
    // Empty: nothing to announce.
    std::function<std::shared_ptr<void>(WindowOps& window)> announce_window;
    std::function<void(AppHandler& handler)> run_loop;

    // The handler's services that differ by platform.
    std::function<void(const std::string& data_dir)> start_cleanup_command;
    std::function<void(int code)> exit_process;
    // The exit thread ends as soon as the engine's processes have gone, without the pause a
    // delayed cleanup command needs (the edition removes the folder in-process).
    bool exit_once_browser_gone = false;
    std::function<std::optional<std::string>()> read_clipboard_text;
    std::function<void(const std::string& reason)> show_core_failure;
};

// Each edition's own message boxes. The modal error message box: caption APP_TITLE, error
// icon, no owner window, so it shows even when no window of ours exists.
void show_error_dialog(const std::string& text);
// The dialog for a browser core that cannot be created (or re-created), with the reason and
// what the user can install.
void show_core_failure_dialog(const std::string& reason);

// Creates an edition's event loop into `kept`, which outlives start-up; the poster into it,
// or the reason.
template <class Loop> Result<AppEventPoster> create_kept_loop(std::unique_ptr<Loop>& kept) {
    auto loop = Loop::create();
    if (!loop) {
        return Error{loop.message()};
    }
    kept = std::move(loop.value());
    return AppEventPoster([proxy = kept->proxy()](AppEvent e) { return proxy.post(std::move(e)); });
}

// Starts `body` on a detached thread, guarded; false when the system gives no thread.
bool start_detached_thread(std::function<void()> body);

// The handler's services: the edition's hooks and the portable rest.
AppServices client_services(const StartHooks& hooks, CoreMaker make_core);

// True when this start may go on with the data directory.
bool settle_data_dir_owner(const StartHooks& hooks, const std::string& data_dir);

// The client's configuration of its browser core: the data directory, the page scripts in
// their order and the loading page first.
WebViewConfig client_view_config(const std::string& data_dir);

// "窗口创建失败：…" with the reason, for the error dialog.
std::string window_failure_text(const std::string& reason);

// A view of an edition's engine as the handler's core, or the reason it was not made.
template <class View> Result<std::unique_ptr<CoreOps>> as_core(Result<std::unique_ptr<View>> made) {
    if (!made) {
        return Error{made.message()};
    }
    return std::unique_ptr<CoreOps>(std::move(made.value()));
}

// The window with the first core of `make_core` in it and the offline page. A failure is
// logged, shown with `show_core_failure` and sets `failure` to CoreFailed.
std::optional<WindowAndCore>
with_first_core(std::unique_ptr<WindowOps> window, CoreMaker make_core,
                const std::function<void(const std::string& reason)>& show_core_failure,
                ExitCode& failure);

// The whole run; its exit code unless the exit thread ends the process first.
int run_client(const StartHooks& hooks);

} // namespace qmk
