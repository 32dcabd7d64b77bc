#pragma once
// The proxy a proxy resolver names for one address, in the form the probe's matcher takes.
// The Linux engine asks GIO's default resolver, which answers with a list of proxy URLs
// ("direct://", "http://host:port", "socks5://host:port", ...) in the order to try them,
// after applying the desktop's own exemptions.
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_rules.hpp"

namespace qmk {

// The first entry of `uris` that names a proxy server the probe understands (http, https,
// socks, socks4, socks4a, socks5, socks5h; user information and path dropped) as settings
// that serve every scheme and exempt nothing, the resolver having decided the exemptions
// already. None when the list names no such proxy: "direct://" alone, or only schemes the
// probe cannot connect through.
std::optional<ProxySettings> proxy_settings_from_resolver(const std::vector<std::string>& uris);

} // namespace qmk
