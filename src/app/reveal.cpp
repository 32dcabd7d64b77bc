#include "app/reveal.hpp"

#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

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

void navigate_home(AppState& s) {
    if (!s.active_core) {
        diag_log("发起首页导航失败：内核已释放");
        return;
    }
    const std::string& url = home_url();
    diag_log("发起首页导航 " + escape_log_text(url)); // the address file's text
    const Status st = s.active_core->navigate(url);
    if (!st) {
        diag_log("首页导航失败：" + st.message());
    }
}

void show_offline_page(AppState& s, const std::string& html) {
    if (s.active_core) {
        (void)s.active_core->show_text(html); // a refused page changes nothing we could fix
    }
}

} // namespace qmk
