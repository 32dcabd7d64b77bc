#include "app/network_reaction.hpp"

#include "app/home_navigation.hpp"
#include "app/reveal.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

void react_to_network(AppState& s, bool online, MonoInstant now) {
    s.online = online;
    if (s.closing) {
        return;
    }
    if (!s.home_nav_started) {
        check_deadlines(s, now, s.offline_html);
        return;
    }
    if (online) {
        diag_log("网络恢复，重新加载首页");
        navigate_home(s);
    } else {
        diag_log("检测到断网，切换离线提示页");
        show_offline_page(s, s.offline_html);
    }
}

} // namespace qmk
