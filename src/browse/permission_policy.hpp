#pragma once
// Which permission requests of a page the client answers itself.
#include <optional>
#include <string_view>

#include "platform/url_host.hpp"
#include "platform/web_view.hpp"

namespace qmk {

// Allow: grant without a prompt. NoAnswer: leave the request alone, so WebView2's own
// handling (normally a prompt) applies.
enum class PermissionAnswer { Allow, NoAnswer };

// PermissionRequested. `origin` is the address of the content asking, `home` the home
// URL's origin. Reading the clipboard is granted to the site itself (the home's scheme and
// port, its host or a subdomain) so the context menu's paste works; a foreign page, even one framed
// in the site, and a plain-http page on the site's host get the browser core's prompt like every
// other request.
PermissionAnswer handle_permission_request(PermissionKind kind, std::string_view origin,
                                           const std::optional<WebOrigin>& home);

} // namespace qmk
