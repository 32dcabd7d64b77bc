#pragma once
// Which pages the client trusts with privileged requests (reading the system clipboard,
// retrying the connection): pages of the site itself. The whole origin decides, not the
// host alone: a plain-http page or another port on the site's host can be served by anyone
// on the path, so only the home's own scheme and port count.
#include <optional>
#include <string_view>

#include "platform/url_host.hpp"

namespace qmk {

// True when `origin` has the home's scheme and effective port and its host is the home
// host or a subdomain of it. One trailing dot on either host names the same host.
bool is_site_origin(const WebOrigin& origin, const WebOrigin& home);

// The same for an address as the browser core reports it; false for every address without
// a web origin and when there is no usable home origin.
bool is_site_url(std::string_view url, const std::optional<WebOrigin>& home);

} // namespace qmk
