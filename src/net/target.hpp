#pragma once
// A place the connectivity probe connects to, and how such places are written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// A host (a name, a dotted IPv4 address or a bracketed IPv6 address) and a TCP port.
struct Target {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const Target&) const = default;
};

// A decimal port of 1 to 65535 (port 0 cannot be connected to).
std::optional<std::uint16_t> parse_port(std::string_view text);

// "host", "host:port", "[v6]" or "[v6]:port", with a port as parse_port reads it; an absent or
// empty port gives `default_port`. The host is lower-cased (names are case-insensitive) and must
// not be empty. None for anything else.
std::optional<Target> parse_host_port(std::string_view text, std::uint16_t default_port);

} // namespace qmk
