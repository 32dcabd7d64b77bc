#pragma once
// What the connectivity probe tries, in order: the home server itself, the proxy the system
// would use for it, then public DNS services that answer TCP almost everywhere.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy_rules.hpp"
#include "net/target.hpp"

namespace qmk {

struct FixedTarget {
    std::string_view host;
    std::uint16_t port;
};

// The one place these addresses are written. They are numeric on purpose: a broken
// resolver must not make the client think the whole Internet is gone.
inline constexpr std::array<FixedTarget, 3> FIXED_TARGETS = {{
    {"223.5.5.5", 443},
    {"119.29.29.29", 443},
    {"114.114.114.114", 53},
}};

// Where the home page is served: the URL's scheme (lower case; "http" when the text has no
// "://"), its host and its port (the explicit one, else 443 for https and 80 otherwise).
struct HomeTarget {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
};

// The home URL's server. User information before "@" is dropped; the host ends at the
// first "/", "\", "?" or "#", and a port follows the last ":" outside IPv6 brackets. None
// when the host is empty or the port is not a decimal number of 1 to 65535. Every target
// taken from the home URL comes from here, so a canonical form of the host applies to all
// of them at once.
std::optional<HomeTarget> home_target(std::string_view home_url);

// The home server (if any), then the proxy `proxy` names for it (if any and not bypassed),
// then FIXED_TARGETS.
std::vector<Target> target_list(std::string_view home_url, const ProxySettings& proxy);

} // namespace qmk
