#include "net/target.hpp"

#include "platform/text.hpp"

namespace qmk {
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<Target> parse_host_port(std::string_view text, std::uint16_t default_port) {
    // An IPv6 host keeps its brackets; otherwise a port follows the last ":".
    std::size_t host_end = text.size();
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host_end = close + 1;
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host_end = colon;
    }
    std::string_view port_text = text.substr(host_end);
    if (!port_text.empty() && port_text.front() != ':') {
        return std::nullopt; // "[::1]x"
    }
    if (!port_text.empty()) {
        port_text.remove_prefix(1);
    }
    Target target{ascii_lower(text.substr(0, host_end)), default_port};
    if (target.host.empty()) {
        return std::nullopt;
    }
    if (!port_text.empty()) {
        const auto port = parse_port(port_text);
        if (!port) {
            return std::nullopt;
        }
        target.port = *port;
    }
    return target;
}

} // namespace qmk
