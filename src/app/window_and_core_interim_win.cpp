// Used until the web-view layer is part of the build: the window is created as the client
// will have it, but there is no browser core to put in it, so start-up ends the way it
// does when the core cannot be created (log line, error dialog, no event loop).
#include <windows.h>

#include "app/toolkit_window_ops_win.hpp"
#include "app/window_and_core.hpp"
#include "platform/win32/wide.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

namespace {

constexpr const char* TITLE = "Orvane（QuillmarkNet）";

void error_dialog(const std::string& text) {
    MessageBoxW(nullptr, win::to_wide(text).c_str(), win::to_wide(TITLE).c_str(),
                MB_OK | MB_ICONERROR);
}

} // namespace

std::optional<WindowAndCore> create_window_and_core(win::EventLoop<AppEvent>& loop,
                                                    const std::string&, const AppEventPoster&) {
    win::WindowAttributes a;
    a.title = TITLE;
    a.min_client_width = 960;
    a.min_client_height = 620;
    auto window = win::Window::create(loop, a);
    if (!window) {
        error_dialog("窗口创建失败：" + window.message() +
                     "\n\n请确认本机显示驱动与系统组件正常后重试。");
        return std::nullopt;
    }
    window.value()->maximise();
    const std::string why = "本版本尚未接入浏览器内核";
    diag_log("内核创建失败：" + why);
    error_dialog("初始化浏览器内核失败：" + why +
                 "\n\n请确认本机已安装 Microsoft Edge WebView2 Runtime（Win11 "
                 "一般已内置），安装后重新打开客户端即可。");
    return std::nullopt;
}

} // namespace qmk
