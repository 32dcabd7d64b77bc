#pragma once
// What each platform gives the configuration: where it looks for the two files and how it
// reads them. The rest (reading an address file's text, settling each value once) is shared.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

inline constexpr const char* DEBUG_MARKER_NAME = "调试模式.txt";

// This platform's search for the home URL: DEFAULT_HOME_URL when no file decides. Called
// once.
std::string settle_home_url();

// This platform's search for the debug marker. Called once.
bool settle_debug_mode();

// The address an address file's bytes name, if any; a file in a foreign encoding names none
// and is reported in the log.
std::optional<std::string> address_in_file(std::string_view bytes);

} // namespace qmk
