#pragma once
// Numeric address literals read by one rule wherever the client meets one: in a web
// address's host and in the probe's target list. Two readers of the same text that disagree
// about which address it names would let a host pass one check and reach another.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qmk {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Pieces = std::array<std::uint16_t, 8>;

// Exactly four decimal numbers 0-255 joined by dots. A number with a leading zero ("010")
// is refused: some readers take it as octal, so its meaning would depend on who reads it.
std::optional<Ipv4Bytes> parse_dotted_quad(std::string_view text);

// The eight 16-bit pieces of an IPv6 literal without brackets or zone: groups of one to four
// hexadecimal digits, at most one "::" standing for one or more zero groups, and optionally a
// dotted quad (as above) in place of the last two groups.
std::optional<Ipv6Pieces> parse_ipv6_literal(std::string_view text);

} // namespace qmk
