#include "app/home_navigation.hpp"

#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace qmk {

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
