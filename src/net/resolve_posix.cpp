#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/resolve.hpp"
#include "net/resolver_answer.hpp"

namespace qmk {

std::vector<SocketAddress> resolve_host(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // no AI_ADDRCONFIG: it hides loopback-only names
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    auto addresses = addresses_in_answer<sockaddr_in, sockaddr_in6>(found, {AF_INET, AF_INET6});
    freeaddrinfo(found);
    return addresses;
}

} // namespace qmk
