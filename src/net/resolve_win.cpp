#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/resolve.hpp"
#include "net/resolver_answer.hpp"
#include "net/tcp_connect_win.hpp"
#include "platform/text.hpp"

namespace qmk {

std::vector<SocketAddress> resolve_host(const std::string& name) {
    if (!win::winsock_ready()) {
        return {};
    }
    const std::u16string wide = utf8_to_utf16(name);
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC; // no AI_ADDRCONFIG: it hides loopback-only names
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, &hints, &found) !=
        0) {
        return {};
    }
    auto addresses = addresses_in_answer<sockaddr_in, sockaddr_in6>(found, {AF_INET, AF_INET6});
    FreeAddrInfoW(found);
    return addresses;
}

} // namespace qmk
