#pragma once
// The proxy a desktop program on Linux takes from its environment for the home page: the
// http_proxy / https_proxy / all_proxy / no_proxy convention that curl, wget and GLib's
// fallback resolver follow. Desktop settings (GNOME's org.gnome.system.proxy, KDE's) and
// automatic configuration (PAC scripts, WPAD) are not read here: the probe asks GIO's
// resolver for those first (desktop_proxy_posix) and comes here when it names no proxy.
#include <optional>
#include <string>
#include <string_view>

#include "net/proxy_rules.hpp"
#include "net/target.hpp"

namespace qmk {

// The variables as found, each already chosen between its lower-case and upper-case
// spelling (lower case first); an empty value counts as unset.
struct ProxyEnvironment {
    std::optional<std::string> http_proxy;
    std::optional<std::string> https_proxy;
    std::optional<std::string> all_proxy;
    std::optional<std::string> no_proxy;
};

// The same rules in the form the Internet settings have, so that one matcher decides for
// both platforms: the server for `scheme` ("https" takes https_proxy, "http" http_proxy,
// either falls back to all_proxy) as "[scheme://]host:port" with user information and path
// dropped, and no_proxy as a bypass list in which an entry matches the host and every name
// below it ("example.com" and ".example.com" alike), "*" matches every host, and an entry
// may end in ":port". Address ranges ("10.0.0.0/8") are not understood and match nothing.
ProxySettings proxy_settings_from_environment(const ProxyEnvironment& env, std::string_view scheme);

// A proxy URL as the environment or a proxy resolver writes it, reduced to the server's
// address in the ProxyServer form: "socks5h://user:pw@proxy:1080/path" gives
// "socks5://proxy:1080" (the "resolve at the proxy" variants socks5h and socks4a connect to
// the same place as socks5 and socks4); a text without "://" keeps only its authority.
std::string proxy_server_address(std::string_view url);

} // namespace qmk
