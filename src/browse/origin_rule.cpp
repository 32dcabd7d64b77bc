#include "browse/origin_rule.hpp"

#include "platform/text.hpp"

namespace qmk {

std::optional<std::string> web_url_host(std::string_view url) {
    const std::string lower = ascii_lower(url);
    std::size_t start = 0;
    if (lower.starts_with("https://")) {
        start = 8;
    } else if (lower.starts_with("http://")) {
        start = 7;
    } else {
        return std::nullopt;
    }
    // Browsers end the authority at a backslash too; so must we, or "a.com\@b.com" would be
    // judged by the wrong host.
    std::size_t end = lower.find_first_of("/\\?#", start);
    if (end == std::string::npos) {
        end = lower.size();
    }
    std::string_view authority = std::string_view(lower).substr(start, end - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
    }
    while (host.ends_with('.')) {
        host.remove_suffix(1); // "a.com." names the same host as "a.com"
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return std::string(host);
}

bool is_site_url(std::string_view url, std::string_view home_url) {
    const auto host = web_url_host(url);
    const auto home = web_url_host(home_url);
    if (!host || !home) {
        return false;
    }
    if (*host == *home) {
        return true;
    }
    return host->size() > home->size() + 1 && host->ends_with(*home) &&
           (*host)[host->size() - home->size() - 1] == '.';
}

} // namespace qmk
