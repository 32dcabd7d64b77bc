#pragma once
// Numeric socket addresses as the connectivity probe accepts them. The probe never looks a
// name up, so anything that is not a literal address with a port is simply not a target.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qmk {

struct SocketAddress {
    enum class Family : std::uint8_t { ipv4, ipv6 };

    Family family = Family::ipv4;
    // Network byte order; an IPv4 address uses the first four bytes only.
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    // IPv6 scope id from a "%N" suffix; 0 when none was given.
    std::uint32_t zone = 0;

    bool operator==(const SocketAddress&) const = default;
};

// Parses "a.b.c.d:port" or "[ipv6]:port" / "[ipv6%zone]:port"; the whole text must match.
//  - IPv4: four decimal octets 0-255. An octet with a leading zero ("010") is refused:
//    some parsers read it as octal, so its meaning would depend on who reads it.
//  - IPv6: the usual hex groups with at most one "::", optionally ending in a dotted IPv4
//    part; the zone is a decimal interface index.
//  - Port: decimal, 0-65535 (leading zeros are harmless there and accepted).
// No sign, no white space, no empty part, no host name.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// The address a numeric host ("a.b.c.d", "[ipv6]" or "[ipv6%zone]", read as above) stands
// for, with `port`; none for a host name or anything else.
std::optional<SocketAddress> numeric_host_address(std::string_view host, std::uint16_t port);

} // namespace qmk
