#include "win/net/loopback_win.hpp"

#include <ws2tcpip.h>

#include <cstring>

#include "net/socket_address.hpp"
#include "net/target_list.hpp"

namespace qmk::test {
namespace {

void start_winsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

bool set_non_blocking(SOCKET s, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
}

// True when a non-blocking connect on `s` completes within `ms`.
bool completes_within(SOCKET s, int ms) {
    fd_set w;
    FD_ZERO(&w);
    FD_SET(s, &w);
    timeval t{ms / 1000, (ms % 1000) * 1000};
    return select(0, nullptr, &w, nullptr, &t) == 1;
}

} // namespace

std::string isolation_problem() {
    start_winsock();
    for (const FixedTarget& target : FIXED_TARGETS) {
        const auto a = numeric_host_address(target.host, target.port);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(a->port);
        std::memcpy(&sa.sin_addr, a->address.data(), 4);
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET) {
            return "no UDP socket for the isolation check";
        }
        const int rc = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        const int error = rc == 0 ? 0 : WSAGetLastError();
        closesocket(s);
        if (rc == 0) {
            return "a route to a public probe target exists: not in an isolated network "
                   "namespace (run under `unshare -n` with lo up)";
        }
        if (error != WSAENETUNREACH && error != WSAEHOSTUNREACH) {
            return "unexpected error " + std::to_string(error) + " from the isolation check";
        }
    }
    return {};
}

LoopbackSocket::LoopbackSocket(Kind kind, bool ipv6, std::uint16_t port, int backlog)
    : ipv6_(ipv6) {
    start_winsock();
    s_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s_ == INVALID_SOCKET) {
        return;
    }
    // Listening again on a port just given up must not fail on leftovers of the earlier
    // connections.
    const BOOL reuse = TRUE;
    if (port != 0 && setsockopt(s_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                                sizeof reuse) != 0) {
        close();
        return;
    }
    sockaddr_storage ss{};
    int size = 0;
    if (ipv6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        sa->sin6_addr = in6addr_loopback;
        size = sizeof *sa;
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *sa;
    }
    const bool bound = bind(s_, reinterpret_cast<sockaddr*>(&ss), size) == 0 &&
                       getsockname(s_, reinterpret_cast<sockaddr*>(&ss), &size) == 0;
    if (!bound || (kind == Kind::listening && listen(s_, backlog) != 0)) {
        close();
        return;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

LoopbackSocket::~LoopbackSocket() {
    close();
}

Target LoopbackSocket::target() const {
    return {ipv6_ ? "[::1]" : "127.0.0.1", port_};
}

std::string LoopbackSocket::host_port() const {
    return target().host + ":" + std::to_string(port_);
}

int LoopbackSocket::take_pending() {
    if (!ok() || !set_non_blocking(s_, true)) {
        return -1;
    }
    int count = 0;
    for (SOCKET c; (c = accept(s_, nullptr, nullptr)) != INVALID_SOCKET; ++count) {
        closesocket(c);
    }
    set_non_blocking(s_, false);
    return count;
}

void LoopbackSocket::close() {
    if (s_ != INVALID_SOCKET) {
        closesocket(s_);
        s_ = INVALID_SOCKET;
    }
}

DroppingTarget::DroppingTarget() : listener_(LoopbackSocket::Kind::listening, false, 0, 0) {
    if (!listener_.ok()) {
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(listener_.port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connect until one attempt hangs: from then on the queue is full. A handful suffices
    // (the kernel keeps backlog + 1); the cap only stops a runaway.
    for (int i = 0; i < 64 && !ok_; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET || !set_non_blocking(s, true)) {
            return;
        }
        fillers_.push_back(s);
        if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return;
        }
        ok_ = !completes_within(s, 300);
    }
}

DroppingTarget::~DroppingTarget() {
    for (SOCKET s : fillers_) {
        closesocket(s);
    }
}

} // namespace qmk::test
