#include "net/resolve_posix.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "net/bounded_lookup.hpp"

namespace qmk::posix {
namespace {

std::optional<SocketAddress> from_sockaddr(const sockaddr* sa) {
    SocketAddress a;
    if (sa->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
        std::memcpy(a.address.data(), &v4->sin_addr, 4);
        return a;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
        a.family = SocketAddress::Family::ipv6;
        std::memcpy(a.address.data(), &v6->sin6_addr, 16);
        a.zone = v6->sin6_scope_id;
        return a;
    }
    return std::nullopt;
}

} // namespace

std::vector<SocketAddress> resolve_host(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // no AI_ADDRCONFIG: it hides loopback-only names
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        const auto a = ai->ai_addr ? from_sockaddr(ai->ai_addr) : std::nullopt;
        if (a && std::find(addresses.begin(), addresses.end(), *a) == addresses.end()) {
            addresses.push_back(*a);
        }
    }
    freeaddrinfo(found);
    return addresses;
}

std::vector<SocketAddress> resolve_within(const std::string& name,
                                          std::chrono::milliseconds budget) {
    // Never destroyed: look-up threads still blocked in the resolver at exit may use it.
    static BoundedLookup* const lookup = new BoundedLookup(resolve_host);
    return lookup->find(name, budget);
}

} // namespace qmk::posix
