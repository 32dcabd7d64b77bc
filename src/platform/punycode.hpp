#pragma once
// Punycode (RFC 3492): the ASCII form of a Unicode domain label, the part of an IDNA label
// that follows "xn--".
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// Encodes the code points of one label; none when the result would overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);

// Decodes the ASCII after "xn--"; none for any malformed input (a digit out of range,
// overflow, a code point beyond U+10FFFF or a surrogate).
std::optional<std::u32string> punycode_decode(std::string_view ascii);

} // namespace qmk
