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

// The resolver's proxy URLs for `url` in its order, "direct://" included; none when it
// failed or did not answer within `budget`. The resolver may run an automatic
// configuration script or ask another process, so each URL is asked on a thread of its
// own through one process-wide BoundedQuery, and a resolver that hangs never holds up the
// caller longer.
std::optional<std::vector<std::string>> desktop_proxies_within(const std::string& url,
                                                               std::chrono::milliseconds budget);

} // namespace qmk::posix
