#pragma once
// Base64 in the standard alphabet (A-Z a-z 0-9 + /), "=" padding, no line breaks: the form
// a data URL needs.
#include <cstdint>
#include <span>
#include <string>

namespace qmk {

std::string base64_encode(std::span<const std::uint8_t> bytes);

} // namespace qmk
