#pragma once
// Reading the address file: the first usable line of "地址配置.txt" replaces the built-in
// home URL.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

inline constexpr const char* ADDRESS_FILE_NAME = "地址配置.txt";

// The address named by the file's bytes: the first line that, after trimming, begins with
// "http://" or "https://" (case-sensitive), taken whole. Nothing when the bytes are not
// valid UTF-8 as a whole or when no line qualifies.
std::optional<std::string> address_from_file_text(std::string_view bytes);

} // namespace qmk
