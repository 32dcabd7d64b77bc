#include "platform/ip_literal.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/text.hpp"

namespace qmk {
namespace {

// A number of one to three decimal digits without a leading zero, at most 255.
std::optional<std::uint8_t> parse_octet(std::string_view s) {
    if (s.empty() || s.size() > 3 || (s.size() > 1 && s.front() == '0')) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint16_t> parse_group(std::string_view s) {
    if (s.empty() || s.size() > 4) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : s) {
        const int h = hex_digit_value(c);
        if (h < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<unsigned>(h);
    }
    return static_cast<std::uint16_t>(value);
}

// The groups of one side of an IPv6 address ("1:2:3", or "" for none). A dotted quad is
// allowed only as the very last item of the address and stands for two groups.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view s, bool quad_allowed) {
    std::vector<std::uint16_t> groups;
    if (s.empty()) {
        return groups;
    }
    for (;;) {
        const std::size_t colon = s.find(':');
        const std::string_view item = s.substr(0, colon);
        const bool last = colon == std::string_view::npos;
        if (last && quad_allowed && item.find('.') != std::string_view::npos) {
            const auto b = parse_dotted_quad(item);
            if (!b) {
                return std::nullopt;
            }
            groups.push_back(static_cast<std::uint16_t>((*b)[0] << 8 | (*b)[1]));
            groups.push_back(static_cast<std::uint16_t>((*b)[2] << 8 | (*b)[3]));
            return groups;
        }
        const auto group = parse_group(item);
        if (!group) {
            return std::nullopt;
        }
        groups.push_back(*group);
        if (last) {
            return groups;
        }
        s.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<Ipv4Bytes> parse_dotted_quad(std::string_view text) {
    Ipv4Bytes out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == out.size();
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto octet = parse_octet(last ? text : text.substr(0, dot));
        if (!octet) {
            return std::nullopt;
        }
        out[i] = *octet;
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    return out;
}

std::optional<Ipv6Pieces> parse_ipv6_literal(std::string_view text) {
    std::vector<std::uint16_t> groups;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        auto all = parse_groups(text, true);
        if (!all || all->size() != 8) {
            return std::nullopt;
        }
        groups = std::move(*all);
    } else {
        auto head = parse_groups(text.substr(0, gap), false);
        auto tail = parse_groups(text.substr(gap + 2), true);
        // "::" stands for at least one zero group, so at most seven are written out.
        if (!head || !tail || head->size() + tail->size() > 7) {
            return std::nullopt;
        }
        groups = std::move(*head);
        groups.resize(8 - tail->size(), 0);
        groups.insert(groups.end(), tail->begin(), tail->end());
    }
    Ipv6Pieces pieces{};
    std::copy(groups.begin(), groups.end(), pieces.begin());
    return pieces;
}

} // namespace qmk
