#include "content/page_message.hpp"

#include <string>

#include "browse/origin_rule.hpp"
#include "platform/text.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"

namespace qmk {

bool is_builtin_page_url(std::string_view sender_url) {
    const std::string lower = ascii_lower(sender_url);
    return lower.starts_with("about:") || lower.starts_with("data:");
}

void handle_page_message(std::string_view message, std::string_view sender_url,
                         const AppEventPoster& post) {
    diag_log("页面消息 " + escape_log_text(utf8_prefix(message, 120)));
    // Plain substring tests on purpose: the pages post {"action":"retry"} and
    // {"action":"paste"}, and a message naming both is a retry.
    const bool retry = message.find("\"retry\"") != std::string_view::npos;
    const bool paste = !retry && message.find("\"paste\"") != std::string_view::npos;
    if (!retry && !paste) {
        return;
    }
    if (!is_builtin_page_url(sender_url) && !is_site_url(sender_url, home_url())) {
        return;
    }
    if (retry) {
        post(Retry{});
    } else {
        post(Paste{});
    }
}

} // namespace qmk
