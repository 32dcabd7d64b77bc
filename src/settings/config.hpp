#pragma once
// The client's whole configuration: two optional files beside the executable (on Linux also
// in the machine-wide folder, see xdg_folders.hpp) and, on Windows, the same two settings as
// policy values in the registry, which win over the files. Each is settled once per run.
#include <optional>
#include <string>

#include "platform/url_host.hpp"

namespace qmk {

// The built-in start page of the procurement site, used when no address file applies.
inline constexpr const char* DEFAULT_HOME_URL = "https://www.orvane.cn/";

// The site's start page: the policy's address (Windows), else the first http(s) line of the
// address file, else the default.
// Settled on first use; safe under concurrent first calls.
const std::string& home_url();

// The home URL's origin with its host in canonical form, settled once with the home URL:
// the form the browser core reports the site's pages in, which the site rule and the
// probe's home target compare against. None when the home URL has no valid web origin
// (then no page counts as the site).
const std::optional<WebOrigin>& home_origin();

// The policy's DebugMode (Windows) when it is 0 or 1, else true when the debug marker file
// exists. Settled on first use.
bool debug_mode();

} // namespace qmk
