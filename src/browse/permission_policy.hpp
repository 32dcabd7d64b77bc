#pragma once
// Which permission requests of a page the client answers itself.
#include <optional>
#include <string_view>

#include "platform/url_host.hpp"

namespace qmk {

// The permission kinds as WebView2 numbers them. A newer runtime may report kinds not
// listed here; any value of the underlying type is a valid PermissionKind.
enum class PermissionKind : int {
    Unknown = 0,
    Microphone = 1,
    Camera = 2,
    Geolocation = 3,
    Notifications = 4,
    OtherSensors = 5,
    ClipboardRead = 6,
    MultipleAutomaticDownloads = 7,
    FileReadWrite = 8,
    Autoplay = 9,
    LocalFonts = 10,
    MidiSystemExclusiveMessages = 11,
    WindowManagement = 12,
};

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
