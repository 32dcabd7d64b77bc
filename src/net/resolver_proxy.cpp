#include "net/resolver_proxy.hpp"

#include "net/proxy_environment.hpp"
#include "platform/text.hpp"

namespace qmk {

std::optional<ProxySettings> proxy_settings_from_resolver(const std::vector<std::string>& uris) {
    for (const std::string& uri : uris) {
        // Only a URL with a scheme is a resolver's answer; "direct://" means no proxy.
        const std::size_t sep = uri.find("://");
        if (sep == std::string::npos || ascii_lower(uri.substr(0, sep)) == "direct") {
            continue;
        }
        std::string server = proxy_server_address(uri);
        if (proxy_server_for(server, "http")) {
            return ProxySettings{true, std::move(server), ""};
        }
    }
    return std::nullopt;
}

} // namespace qmk
