// Probe targets are literal socket addresses. The oracle splits the text into host, zone and
// port by the documented forms and asks the C library's inet_pton (which never looks a name
// up and opens nothing) about the host; the C library refuses IPv4 octets with leading
// zeros too, so both must agree on every text:
//  - "a.b.c.d:port" and "[ipv6]:port" / "[ipv6%zone]:port" parse exactly when inet_pton
//    accepts the host, the zone is a decimal number below 2^32 and the port a decimal
//    number up to 65535, and then to the same bytes, port and zone;
//  - anything else is refused.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "net/socket_address.hpp"

using qmk::SocketAddress;
using qmk::fuzz::check;
using qmk::fuzz::visible;

namespace {

std::optional<std::uint64_t> decimal(std::string_view s, std::uint64_t max) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t first = s.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : s.substr(first);
    if (digits.size() > 10) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(std::string(digits));
    return value <= max ? std::optional(value) : std::nullopt;
}

bool host_to_bytes(int family, std::string_view host, std::uint8_t* out) {
    if (host.find('\0') != std::string_view::npos) {
        return false;
    }
    return inet_pton(family, std::string(host).c_str(), out) == 1;
}

std::optional<SocketAddress> oracle_ipv6(std::string_view text) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
        return std::nullopt;
    }
    std::string_view host = text.substr(1, close - 1);
    SocketAddress a;
    a.family = SocketAddress::Family::ipv6;
    if (const std::size_t percent = host.find('%'); percent != std::string_view::npos) {
        const auto zone = decimal(host.substr(percent + 1), 0xFFFFFFFFu);
        if (!zone) {
            return std::nullopt;
        }
        a.zone = static_cast<std::uint32_t>(*zone);
        host = host.substr(0, percent);
    }
    const auto port = decimal(text.substr(close + 2), 65535);
    if (!port || !host_to_bytes(AF_INET6, host, a.address.data())) {
        return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(*port);
    return a;
}

std::optional<SocketAddress> oracle_ipv4(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    SocketAddress a;
    const auto port = decimal(text.substr(colon + 1), 65535);
    if (!port || !host_to_bytes(AF_INET, text.substr(0, colon), a.address.data())) {
        return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(*port);
    return a;
}

std::string describe(const std::optional<SocketAddress>& a) {
    if (!a) {
        return "refused";
    }
    std::string out = a->family == SocketAddress::Family::ipv4 ? "ipv4 " : "ipv6 ";
    for (std::uint8_t b : a->address) {
        out += std::to_string(b) + ".";
    }
    return out + " port " + std::to_string(a->port) + " zone " + std::to_string(a->zone);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = qmk::parse_socket_address(text);
    const auto expected = text.starts_with('[') ? oracle_ipv6(text) : oracle_ipv4(text);
    check(parsed == expected, "the parser agrees with inet_pton",
          "text: " + visible(text) + "\nparsed: " + describe(parsed) +
              "\nexpected: " + describe(expected));
    return 0;
}
