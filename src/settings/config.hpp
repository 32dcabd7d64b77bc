#pragma once
// The client's whole configuration: two optional files beside the executable, each read
// once per run.
#include <string>

namespace qmk {

// The built-in start page of the procurement site, used when no address file applies.
inline constexpr const char* DEFAULT_HOME_URL = "https://www.orvane.cn/";

// The site's start page: the first http(s) line of the address file, else the default.
// Settled on first use; safe under concurrent first calls.
const std::string& home_url();

// True when the debug marker file exists beside the executable. Settled on first use.
bool debug_mode();

} // namespace qmk
