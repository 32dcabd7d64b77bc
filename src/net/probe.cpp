#include "net/probe.hpp"

#include <algorithm>

namespace qmk {
namespace {

// Texts a resolver must never be handed: nothing a URL's host or a proxy entry could
// sensibly hold contains these (a "[" that did not parse is a broken IPv6 address).
bool could_be_name(std::string_view host) {
    return !host.empty() && host.find_first_of(" #%/:<>?@[\\]^|") == std::string_view::npos &&
           std::none_of(host.begin(), host.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::vector<SocketAddress> addresses_of(const Target& target, const ProbePorts& ports) {
    if (auto numeric = numeric_host_address(target.host, target.port)) {
        return {*numeric};
    }
    if (!could_be_name(target.host)) {
        return {};
    }
    std::vector<SocketAddress> found = ports.resolve(target.host);
    for (SocketAddress& a : found) {
        a.port = target.port;
    }
    return found;
}

} // namespace

bool probe_targets(const std::vector<Target>& targets, const ProbePorts& ports) {
    std::vector<SocketAddress> tried;
    for (const Target& target : targets) {
        for (const SocketAddress& address : addresses_of(target, ports)) {
            if (std::find(tried.begin(), tried.end(), address) != tried.end()) {
                continue;
            }
            if (ports.connect(address)) {
                return true;
            }
            tried.push_back(address);
        }
    }
    return false;
}

} // namespace qmk
