#include "net/socket_address.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/text.hpp"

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
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = s.find('.');
        const bool last = i == 3;
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        const std::string_view octet = last ? s : s.substr(0, dot);
        if (octet.size() > 3 || (octet.size() > 1 && octet.front() == '0')) {
            return false;
        }
        const auto value = parse_decimal(octet, 255);
        if (!value) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(*value);
        if (!last) {
            s.remove_prefix(dot + 1);
        }
    }
    return true;
}

// The groups of one side of an IPv6 address ("1:2:3" or "" for none). A dotted IPv4 part is
// allowed only as the very last item of the address and stands for two groups.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view s, bool ipv4_tail_allowed) {
    std::vector<std::uint16_t> groups;
    if (s.empty()) {
        return groups;
    }
    while (true) {
        const std::size_t colon = s.find(':');
        const std::string_view item = s.substr(0, colon);
        const bool last = colon == std::string_view::npos;
        if (last && ipv4_tail_allowed && item.find('.') != std::string_view::npos) {
            std::uint8_t b[4];
            if (!parse_ipv4(item, b)) {
                return std::nullopt;
            }
            groups.push_back(static_cast<std::uint16_t>(b[0] << 8 | b[1]));
            groups.push_back(static_cast<std::uint16_t>(b[2] << 8 | b[3]));
            return groups;
        }
        if (item.empty() || item.size() > 4) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (char c : item) {
            const int h = hex_digit_value(c);
            if (h < 0) {
                return std::nullopt;
            }
            value = value << 4 | static_cast<unsigned>(h);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (last) {
            return groups;
        }
        s.remove_prefix(colon + 1);
    }
}

bool parse_ipv6(std::string_view s, std::array<std::uint8_t, 16>& out) {
    std::vector<std::uint16_t> groups;
    const std::size_t gap = s.find("::");
    if (gap == std::string_view::npos) {
        auto all = parse_groups(s, true);
        if (!all || all->size() != 8) {
            return false;
        }
        groups = std::move(*all);
    } else {
        auto head = parse_groups(s.substr(0, gap), false);
        auto tail = parse_groups(s.substr(gap + 2), true);
        // "::" stands for at least one zero group, so at most seven are written out.
        if (!head || !tail || head->size() + tail->size() > 7) {
            return false;
        }
        groups = std::move(*head);
        groups.resize(8 - tail->size(), 0);
        groups.insert(groups.end(), tail->begin(), tail->end());
    }
    for (std::size_t i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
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
