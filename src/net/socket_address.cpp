#include "net/socket_address.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/ip_literal.hpp"

namespace qmk {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A non-empty run of decimal digits whose value does not exceed `max`.
std::optional<std::uint32_t> parse_decimal(std::string_view s, std::uint32_t max) {
    if (s.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

bool parse_ipv4(std::string_view s, std::uint8_t* out) {
    const auto bytes = parse_dotted_quad(s);
    if (bytes) {
        std::copy(bytes->begin(), bytes->end(), out);
    }
    return bytes.has_value();
}

bool parse_ipv6(std::string_view s, std::array<std::uint8_t, 16>& out) {
    const auto pieces = parse_ipv6_literal(s);
    if (!pieces) {
        return false;
    }
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>((*pieces)[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>((*pieces)[i] & 0xff);
    }
    return true;
}

std::optional<SocketAddress> parse_bracketed(std::string_view text) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
        return std::nullopt;
    }
    std::string_view inside = text.substr(1, close - 1);
    SocketAddress a;
    a.family = SocketAddress::Family::ipv6;
    if (const std::size_t percent = inside.find('%'); percent != std::string_view::npos) {
        const auto zone = parse_decimal(inside.substr(percent + 1), 0xffffffffu);
        if (!zone) {
            return std::nullopt;
        }
        a.zone = *zone;
        inside = inside.substr(0, percent);
    }
    const auto port = parse_decimal(text.substr(close + 2), 65535);
    if (!port || !parse_ipv6(inside, a.address)) {
        return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(*port);
    return a;
}

std::optional<SocketAddress> parse_dotted(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    SocketAddress a;
    const auto port = parse_decimal(text.substr(colon + 1), 65535);
    if (!port || !parse_ipv4(text.substr(0, colon), a.address.data())) {
        return std::nullopt;
    }
    a.port = static_cast<std::uint16_t>(*port);
    return a;
}

} // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        return parse_bracketed(text);
    }
    return parse_dotted(text);
}

std::optional<SocketAddress> numeric_host_address(std::string_view host, std::uint16_t port) {
    auto address = parse_socket_address(std::string(host) + ":0");
    if (address) {
        address->port = port;
    }
    return address;
}

} // namespace qmk
