#include "net/proxy_rules.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/text.hpp"

namespace qmk {
namespace {

std::vector<std::string_view> split_items(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> items;
    while (!list.empty()) {
        const std::size_t end = list.find_first_of(separators);
        if (const std::string_view item = list.substr(0, end); !item.empty()) {
            items.push_back(item);
        }
        if (end == std::string_view::npos) {
            break;
        }
        list.remove_prefix(end + 1);
    }
    return items;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// "[scheme://]host[:port][/]" of one proxy server.
std::optional<Target> parse_server(std::string_view text, std::uint16_t default_port) {
    static constexpr struct {
        std::string_view prefix;
        std::uint16_t port;
    } prefixes[] = {{"http://", 80},
                    {"https://", 443},
                    {"socks://", 1080},
                    {"socks4://", 1080},
                    {"socks5://", 1080}};
    if (const std::size_t sep = text.find("://"); sep != std::string_view::npos) {
        const auto known =
            std::find_if(std::begin(prefixes), std::end(prefixes),
                         [&](const auto& p) { return starts_with_ci(text, p.prefix); });
        if (known == std::end(prefixes) || known->prefix.size() != sep + 3) {
            return std::nullopt;
        }
        default_port = known->port;
        text.remove_prefix(sep + 3);
    }
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return parse_host_port(text, default_port);
}

// "*" matches any run of characters, everything else itself; both texts are lower case.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool is_ip_literal_shape(std::string_view host) {
    return !host.empty() && host.front() == '[';
}

// One ProxyOverride item taken apart, lower case.
struct BypassItem {
    std::string_view scheme; // empty: any
    std::string pattern;     // host pattern, a leading "." already widened to "*."
    std::string_view port;   // empty: any
};

BypassItem split_bypass_item(std::string_view item) {
    BypassItem parts;
    if (const std::size_t sep = item.find("://"); sep != std::string_view::npos) {
        parts.scheme = item.substr(0, sep);
        item.remove_prefix(sep + 3);
    }
    // A ":port" suffix: after the "]" of a bracketed address, else after the only ":" (two
    // or more colons make a bare IPv6 address such as "::1").
    if (!item.empty() && item.front() == '[') {
        if (const std::size_t close = item.find("]:"); close != std::string_view::npos) {
            parts.port = item.substr(close + 2);
            item = item.substr(0, close + 1);
        }
    } else if (const std::size_t colon = item.find(':');
               colon != std::string_view::npos &&
               item.find(':', colon + 1) == std::string_view::npos) {
        parts.port = item.substr(colon + 1);
        item = item.substr(0, colon);
    }
    parts.pattern = (!item.empty() && item.front() == '.' ? "*" : "") + std::string(item);
    return parts;
}

bool item_matches(std::string_view item, std::string_view scheme, std::string_view host,
                  std::uint16_t port) {
    const std::string lowered = ascii_lower(item);
    if (lowered == "<local>") {
        return host.find('.') == std::string_view::npos && !is_ip_literal_shape(host);
    }
    const BypassItem parts = split_bypass_item(lowered);
    if ((!parts.scheme.empty() && parts.scheme != scheme) ||
        (!parts.port.empty() && parse_port(parts.port) != port)) {
        return false;
    }
    // "::1" in the list stands for the host "[::1]" too.
    return glob_match(parts.pattern, host) ||
           (is_ip_literal_shape(host) && host.back() == ']' &&
            glob_match(parts.pattern, host.substr(1, host.size() - 2)));
}

} // namespace

std::optional<Target> proxy_server_for(std::string_view server_list, std::string_view scheme) {
    const auto items = split_items(server_list, "; \t\r\n");
    if (items.empty()) {
        return std::nullopt;
    }
    if (items.front().find('=') == std::string_view::npos) {
        return parse_server(items.front(), 80);
    }
    std::optional<std::string_view> named, socks;
    for (std::string_view item : items) {
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string key = ascii_lower(item.substr(0, eq));
        if (key == scheme && !named) {
            named = item.substr(eq + 1);
        } else if (key == "socks" && !socks) {
            socks = item.substr(eq + 1);
        }
    }
    if (named) {
        return parse_server(*named, 80);
    }
    if (socks) {
        return parse_server(*socks, 1080);
    }
    return std::nullopt;
}

bool proxy_bypassed(std::string_view bypass_list, std::string_view scheme, std::string_view host,
                    std::uint16_t port) {
    for (std::string_view item : split_items(bypass_list, ";, \t\r\n")) {
        if (item_matches(item, scheme, host, port)) {
            return true;
        }
    }
    return false;
}

std::optional<Target> proxy_for(const ProxySettings& settings, std::string_view scheme,
                                std::string_view host, std::uint16_t port) {
    if (!settings.enabled || proxy_bypassed(settings.bypass, scheme, host, port)) {
        return std::nullopt;
    }
    return proxy_server_for(settings.server, scheme);
}

} // namespace qmk
