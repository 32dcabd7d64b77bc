#pragma once
// Reading a resolver's answer: both platforms return a list linked through `ai_next` whose
// entries point at a sockaddr_in or sockaddr_in6, structures with the same members
// everywhere, so the reading is one template given the platform's types and family numbers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "net/socket_address.hpp"

namespace qmk {

struct AddressFamilies {
    int ipv4;
    int ipv6;
};

// The IPv4 and IPv6 addresses of the list, in its order, ports unset and duplicates dropped
// (the resolver names an address once for each way it found it); entries of any other
// family and entries without an address are passed over.
template <typename In4, typename In6, typename AddrInfo>
std::vector<SocketAddress> addresses_in_answer(const AddrInfo* list, AddressFamilies families) {
    std::vector<SocketAddress> found;
    for (const AddrInfo* ai = list; ai; ai = ai->ai_next) {
        if (!ai->ai_addr) {
            continue;
        }
        SocketAddress a;
        if (ai->ai_addr->sa_family == families.ipv4) {
            std::memcpy(a.address.data(), &reinterpret_cast<const In4*>(ai->ai_addr)->sin_addr, 4);
        } else if (ai->ai_addr->sa_family == families.ipv6) {
            const auto* v6 = reinterpret_cast<const In6*>(ai->ai_addr);
            a.family = SocketAddress::Family::ipv6;
            std::memcpy(a.address.data(), &v6->sin6_addr, 16);
            a.zone = v6->sin6_scope_id;
        } else {
            continue;
        }
        if (std::find(found.begin(), found.end(), a) == found.end()) {
            found.push_back(a);
        }
    }
    return found;
}

} // namespace qmk
