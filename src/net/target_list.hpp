#pragma once
// What the connectivity probe tries, in order: the home server first, then public DNS
// services that answer TCP almost everywhere.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmk {

// The one place these addresses are written. They are numeric on purpose: the probe makes
// no name lookups, so a broken resolver cannot make the client think it is offline.
inline constexpr std::array<std::string_view, 3> FIXED_TARGETS = {
    "223.5.5.5:443",
    "119.29.29.29:443",
    "114.114.114.114:53",
};

// "host[:port]" from a home URL: what follows the first "://" (or the whole text) up to the
// first "/". A host part without ":" gets ":80", whatever the scheme; nothing else is
// stripped. None when the host part is empty.
std::optional<std::string> home_target(std::string_view home_url);

// The home target (if any) followed by FIXED_TARGETS.
std::vector<std::string> target_list(std::string_view home_url);

} // namespace qmk
