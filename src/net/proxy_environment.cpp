#include "net/proxy_environment.hpp"

#include <vector>

#include "platform/text.hpp"

namespace qmk {

namespace {

const std::optional<std::string>& server_variable(const ProxyEnvironment& env,
                                                  std::string_view scheme) {
    const auto& own = scheme == "https" ? env.https_proxy : env.http_proxy;
    return own ? own : env.all_proxy;
}

} // namespace

// Only the server's address matters to the probe: it connects there and sends nothing.
std::string proxy_server_address(std::string_view value) {
    std::string scheme;
    if (const std::size_t sep = value.find("://"); sep != std::string_view::npos) {
        scheme = ascii_lower(value.substr(0, sep));
        value.remove_prefix(sep + 3);
        if (scheme == "socks5h" || scheme == "socks4a") {
            scheme.pop_back();
        }
    }
    std::string_view authority = value.substr(0, value.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return (scheme.empty() ? "" : scheme + "://") + std::string(authority);
}

namespace {

std::vector<std::string_view> split_entries(std::string_view list) {
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const std::size_t end = list.find_first_of(", \t");
        if (const std::string_view entry = list.substr(0, end); !entry.empty()) {
            entries.push_back(entry);
        }
        if (end == std::string_view::npos) {
            break;
        }
        list.remove_prefix(end + 1);
    }
    return entries;
}

// One no_proxy entry as bypass items: the name itself and every name below it.
void append_bypass(std::string& bypass, std::string_view entry) {
    while (!entry.empty() && (entry.front() == '.' || entry.front() == '*')) {
        entry.remove_prefix(1);
    }
    if (entry.empty() || entry.find('/') != std::string_view::npos) {
        return;
    }
    std::string item(entry);
    // A bare IPv6 address would read as host and port; brackets keep it whole.
    if (item.front() != '[' && item.find(':') != item.rfind(':')) {
        item = "[" + item + "]";
    }
    bypass += item + ";";
    if (item.front() != '[') {
        bypass += "*." + item + ";";
    }
}

} // namespace

ProxySettings proxy_settings_from_environment(const ProxyEnvironment& env,
                                              std::string_view scheme) {
    ProxySettings settings;
    const auto& server = server_variable(env, scheme);
    if (!server || server->empty()) {
        return settings;
    }
    settings.enabled = true;
    settings.server = proxy_server_address(*server);
    if (env.no_proxy) {
        for (std::string_view entry : split_entries(*env.no_proxy)) {
            if (entry == "*") {
                settings.bypass = "*";
                break;
            }
            append_bypass(settings.bypass, entry);
        }
    }
    return settings;
}

} // namespace qmk
