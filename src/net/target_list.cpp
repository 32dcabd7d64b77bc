#include "net/target_list.hpp"

#include "platform/text.hpp"
#include "platform/url_host.hpp"

namespace qmk {

std::optional<HomeTarget> home_target(std::string_view home_url) {
    std::string scheme = "http";
    std::string_view rest = home_url;
    if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        scheme = ascii_lower(rest.substr(0, scheme_end));
        rest.remove_prefix(scheme_end + 3);
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    auto server = parse_host_port(authority, scheme == "https" ? 443 : 80);
    if (!server) {
        return std::nullopt;
    }
    // The browser connects to the host in its canonical form (punycode, dotted-decimal
    // IPv4, compressed IPv6); a host that has none, such as an IPv6 zone, stays as written.
    if (auto canonical = canonical_host(server->host)) {
        server->host = std::move(*canonical);
    }
    return HomeTarget{std::move(scheme), std::move(server->host), server->port};
}

std::vector<Target> target_list(std::string_view home_url, const ProxySettings& proxy) {
    std::vector<Target> targets;
    if (const auto home = home_target(home_url)) {
        targets.push_back({home->host, home->port});
        if (auto via = proxy_for(proxy, home->scheme, home->host, home->port)) {
            targets.push_back(std::move(*via));
        }
    }
    for (const FixedTarget& fixed : FIXED_TARGETS) {
        targets.push_back({std::string(fixed.host), fixed.port});
    }
    return targets;
}

} // namespace qmk
