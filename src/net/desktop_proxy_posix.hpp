#pragma once
// The proxies the desktop's settings name for an address, as GIO's default proxy resolver
// gives them: the one the engine asks, so the probe tries the way the site is really
// reached. Which resolver that is depends on the desktop: GNOME's settings where
// XDG_CURRENT_DESKTOP names GNOME, otherwise libproxy (KDE's settings, automatic
// configuration scripts, the environment), or none at all ("direct://").
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qmk::posix {

// Creates GIO's default proxy resolver. To be called once on the main thread before any
// other thread may ask the resolver: GLib deadlocks when one thread creates the default
// resolver (which loads GIO's modules and, for GNOME's, the settings backend and the
// default VFS) while another creates the default VFS itself, as GTK does for its first
// window. Created here, the resolver also watches the desktop's settings on the main
// loop, so a change applies at the next probe.
void create_desktop_proxy_resolver();

// The resolver's proxy URLs for `url` in its order, "direct://" included; none when it
// failed or did not answer within `budget`. The resolver may run an automatic
// configuration script or ask another process, so each URL is asked on a thread of its
// own through one process-wide BoundedQuery, and a resolver that hangs never holds up the
// caller longer.
std::optional<std::vector<std::string>> desktop_proxies_within(const std::string& url,
                                                               std::chrono::milliseconds budget);

} // namespace qmk::posix
