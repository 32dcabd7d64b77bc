// Start-up's window-and-core step: the hidden, maximised main window with the logo as its
// icon, and the browser core in it on the loading page, wired to the handler bodies of the
// content and browsing layers. A failure is shown in an error dialog and ends start-up.
#include "app/window_and_core_win.hpp"

#include <windows.h>

#include <string_view>
#include <utility>

#include "app/app_title.hpp"
#include "app/handler_bodies.hpp"
#include "app/window_ops_win.hpp"
#include "browse/navigation_policy.hpp"
#include "browse/save_dialog_win.hpp"
#include "content/pages.hpp"
#include "platform/win32/com_apartment_win.hpp"
#include "platform/win32/png_rgba_win.hpp"
#include "platform/win32/webview2/environment_options_win.hpp"
#include "platform/win32/webview2/runtime_loader_win.hpp"
#include "platform/win32/webview2/web_view_win.hpp"
#include "platform/win32/wide.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

// Modal, without an owner window, so it shows even when no window of ours exists.
void show_error_dialog(const std::string& text) {
    MessageBoxW(nullptr, win::to_wide(text).c_str(), win::to_wide(APP_TITLE).c_str(),
                MB_OK | MB_ICONERROR);
}

namespace {

constexpr const char* BROWSER_ARGUMENTS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

constexpr int ICON_SIZE = 512;

// The logo as the window's icon; any failure leaves the window without one, silently (the
// window makes no icon of pixels that do not fill width * height).
win::RgbaImage logo_icon() {
    auto decoded = win::decode_png_rgba(LOGO_PNG);
    if (!decoded || decoded.value().width != ICON_SIZE || decoded.value().height != ICON_SIZE) {
        return {};
    }
    return std::move(decoded.value());
}

// The runtime hands the addresses it cannot show to the system itself, so the filter alone
// judges a navigation.
EditionBodies edition_bodies() {
    EditionBodies b;
    b.navigation_starting = [](const std::string& url, bool, const std::string&) {
        return !should_cancel_navigation(url);
    };
    b.ask_save_path = win::ask_download_save_path;
    return b;
}

// Logs which runtime this start uses. One older than the client's minimum gets a dialog of
// its own, naming both versions: installing the runtime, as the general text says, would not
// help a user who has one. A runtime that cannot be found is left to the core's creation,
// which reports it with the general text.
bool runtime_usable() {
    auto runtime = wv2::choose_runtime();
    if (!runtime) {
        return true;
    }
    const wv2::RuntimeChoice& c = runtime.value();
    diag_log(wv2::runtime_log_line(c.version, c.folder, c.origin));
    if (!wv2::is_too_old(c)) {
        return true;
    }
    const std::string what = wv2::too_old_description(*c.version);
    const std::string minimum = wv2::minimum_runtime_version().text();
    diag_log("内核创建失败：" + what);
    show_error_dialog(what + "。\n\n请将 Microsoft Edge WebView2 Runtime 更新到 " + minimum +
                      " 或更高版本，更新后重新打开客户端即可。");
    return false;
}

} // namespace

void show_core_failure_dialog(const std::string& reason) {
    show_error_dialog("初始化浏览器内核失败：" + reason +
                      "\n\n请确认本机已安装 Microsoft Edge WebView2 "
                      "Runtime（Win11 一般已内置），安装后重新打开客户端即可。");
}

namespace {

// Decoding the logo and handing the icon to the system take tens of milliseconds, which
// would all come before the browser core is asked for. The window stays hidden until the
// loading page has rendered, so the icon is made from the loop instead, while the runtime
// starts its browser process. The window outlives every task: the loop drops what still
// waits when it ends, and the window goes only after that.
void give_icon_later(win::EventLoop<AppEvent>& loop, win::Window& window) {
    (void)loop.task_poster()([&window] {
        // The decoder needs the apartment that the entry point holds; without it the window
        // simply has no icon, and the core reports the missing apartment itself.
        if (win::in_single_threaded_apartment()) {
            window.set_icon(logo_icon());
        }
    });
}

} // namespace

std::optional<WindowAndCore> create_window_and_core(win::EventLoop<AppEvent>& loop,
                                                    const std::string& data_dir,
                                                    const AppEventPoster& poster,
                                                    ExitCode& failure) {
    win::WindowAttributes a;
    a.title = std::string(APP_TITLE);
    a.min_client_width = MAIN_WINDOW_MIN_WIDTH;
    a.min_client_height = MAIN_WINDOW_MIN_HEIGHT;
    // The view's own colour: wherever the core has not painted yet (it resizes its surface
    // after the window does), the frame shows through, and must not flash white.
    a.background = RGB(VIEW_BACKGROUND.r, VIEW_BACKGROUND.g, VIEW_BACKGROUND.b);
    auto window = win::Window::create(loop, a);
    if (!window) {
        show_error_dialog(window_failure_text(window.message()));
        failure = ExitCode::WindowFailed;
        return std::nullopt;
    }
    window.value()->maximise();

    wv2::WebViewConfig config;
    static_cast<WebViewConfig&>(config) = client_view_config(data_dir);
    config.browser_arguments = win::to_wide(BROWSER_ARGUMENTS);
    config.language = wv2::user_interface_language();
    config.post_task = loop.task_poster();

    if (!runtime_usable()) {
        failure = ExitCode::RuntimeTooOld;
        return std::nullopt;
    }
    const HWND hwnd = window.value()->hwnd();
    win::Window* host = window.value().get();
    CoreMaker make_core = [hwnd, config, poster] {
        return as_core(
            wv2::WebView::create(hwnd, config, handler_bodies(poster, edition_bodies())));
    };
    auto out = with_first_core(std::make_unique<Win32WindowOps>(std::move(window.value())),
                               std::move(make_core), show_core_failure_dialog, failure);
    if (out) {
        give_icon_later(loop, *host);
    }
    return out;
}

} // namespace qmk
