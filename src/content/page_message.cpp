#include "content/page_message.hpp"

#include <string>

#include "platform/text.hpp"
#include "settings/diag_log.hpp"
#include "settings/log_line.hpp"
#include "site/origin_rule.hpp"

namespace qmk {

bool is_builtin_page_url(std::string_view url) {
    const std::string lower = ascii_lower(url);
    return lower.starts_with("about:") || lower.starts_with("data:");
}

bool is_trusted_page(std::string_view url, bool own_page_current,
                     const std::optional<WebOrigin>& home) {
    return (own_page_current && is_builtin_page_url(url)) || is_site_url(url, home);
}

void handle_page_message(std::string_view message, std::string_view sender_url,
                         bool own_page_current, const std::optional<WebOrigin>& home,
                         const AppEventPoster& post) {
    diag_log("页面消息 " + escape_log_text(utf8_prefix(message, 120)));
    // Plain substring tests on purpose: the pages post {"action":"retry"} and
    // {"action":"paste"}, and a message naming both is a retry.
    const bool retry = message.find("\"retry\"") != std::string_view::npos;
    const bool paste = !retry && message.find("\"paste\"") != std::string_view::npos;
    if (!retry && !paste) {
        return;
    }
    if (!is_trusted_page(sender_url, own_page_current, home)) {
        return;
    }
    if (retry) {
        post(Retry{});
    } else {
        post(Paste{});
    }
}

} // namespace qmk
