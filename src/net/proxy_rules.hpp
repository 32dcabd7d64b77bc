#pragma once
// The fixed proxy of the current user's Internet settings, as the browser core would use it
// for the home page. Only the proxy's address matters here: the probe connects to it and
// sends nothing. Automatic configuration (a script address or detection) is not evaluated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/target.hpp"

namespace qmk {

// The three values of the Internet settings, as read.
struct ProxySettings {
    bool enabled = false; // ProxyEnable
    std::string server;   // ProxyServer: "host:port" or "http=h:p;https=h:p;..."
    std::string bypass;   // ProxyOverride: "a.corp;*.intra;10.*;<local>"
};

// The proxy for addresses of `scheme` (lower case) in a ProxyServer text:
//  - one server ("host[:port]") serves every scheme;
//  - a per-scheme list ("http=h:p;https=h:p;socks=h:p", items split by ";" or white
//    space) gives the entry named after the scheme, else the "socks" entry, else none.
// A server may carry "http://", "https://" or "socks[4|5]://" in front; without a port it
// is 80 (443 for "https://", 1080 for a socks server). None when the text names no usable
// server.
std::optional<Target> proxy_server_for(std::string_view server_list, std::string_view scheme);

// True when the ProxyOverride list exempts `host` (as home_target gives it). Items are
// split by ";", "," or white space and compared without regard to case:
//  - "<local>": a host name without a dot;
//  - otherwise a host pattern in which "*" stands for any run of characters (a leading "."
//    means "*."), optionally preceded by "scheme://" and followed by ":port", which then
//    must match too. An IPv6 host matches with or without its brackets.
bool proxy_bypassed(std::string_view bypass_list, std::string_view scheme, std::string_view host,
                    std::uint16_t port);

// The proxy to try for a home page of `scheme` on `host`:`port`: none when the settings
// are off, name no server for the scheme or exempt the host.
std::optional<Target> proxy_for(const ProxySettings& settings, std::string_view scheme,
                                std::string_view host, std::uint16_t port);

} // namespace qmk
