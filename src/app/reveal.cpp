#include "app/reveal.hpp"

#include "app/home_navigation.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

void check_deadlines(AppState& s, MonoInstant now, const std::string& offline_html) {
    if (!s.window_shown) {
        if (now < s.reveal_due) {
            return;
        }
        diag_log("首屏渲染回调未及时到达，走兜底显示窗口");
        reveal_window(s);
    }
    if (s.home_nav_started || now < s.home_nav_due) {
        return;
    }
    s.home_nav_started = true;
    if (s.online) {
        navigate_home(s);
    } else {
        show_offline_page(s, offline_html);
    }
}

void reveal_window(AppState& s) {
    s.window_shown = true;
    diag_log("首屏已渲染，显示窗口");
    if (s.window) {
        s.window->make_visible();
        s.window->request_focus();
    }
}

} // namespace qmk
