#include "site/origin_rule.hpp"

namespace qmk {

namespace {

std::string_view without_trailing_dot(std::string_view host) {
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return host;
}

} // namespace

bool is_site_origin(const WebOrigin& origin, const WebOrigin& home) {
    if (origin.scheme != home.scheme || origin.port != home.port) {
        return false;
    }
    const std::string_view host = without_trailing_dot(origin.host);
    const std::string_view site = without_trailing_dot(home.host);
    if (site.empty()) {
        return false;
    }
    if (host == site) {
        return true;
    }
    // Canonical hosts make this safe for addresses too: an IPv4 or IPv6 host never has a
    // valid "x." form in front of it.
    return host.size() > site.size() + 1 && host.ends_with(site) &&
           host[host.size() - site.size() - 1] == '.';
}

bool is_site_url(std::string_view url, const std::optional<WebOrigin>& home) {
    if (!home) {
        return false;
    }
    const auto origin = web_origin(url);
    return origin && is_site_origin(*origin, *home);
}

} // namespace qmk
