#include "net/tcp_connect_win.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstring>

namespace qmk::win {
namespace {

class OwnedSocket {
public:
    explicit OwnedSocket(SOCKET s) : s_(s) {}
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    OwnedSocket(OwnedSocket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
    OwnedSocket& operator=(OwnedSocket&&) = delete;
    ~OwnedSocket() {
        if (s_ != INVALID_SOCKET) {
            closesocket(s_);
        }
    }
    SOCKET get() const { return s_; }
    bool valid() const { return s_ != INVALID_SOCKET; }

private:
    SOCKET s_;
};

// The socket must not leak into child processes (the client starts a cleanup command).
// Systems that predate WSA_FLAG_NO_HANDLE_INHERIT reject it with WSAEPROTOTYPE or
// WSAEINVAL; there the handle flag is cleared afterwards instead.
OwnedSocket open_stream_socket(int family) {
    SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET) {
        return OwnedSocket(s);
    }
    const int error = WSAGetLastError();
    if (error != WSAEPROTOTYPE && error != WSAEINVAL) {
        return OwnedSocket(INVALID_SOCKET);
    }
    OwnedSocket fallback(
        WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
    if (fallback.valid() &&
        !SetHandleInformation(reinterpret_cast<HANDLE>(fallback.get()), HANDLE_FLAG_INHERIT, 0)) {
        return OwnedSocket(INVALID_SOCKET); // the temporary closes the socket
    }
    return fallback;
}

bool set_non_blocking(SOCKET s, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
}

// connect() with the address structure of the family; 0 or SOCKET_ERROR as connect returns.
int start_connect(SOCKET s, const SocketAddress& a) {
    if (a.family == SocketAddress::Family::ipv4) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(a.port);
        std::memcpy(&sa.sin_addr, a.address.data(), 4);
        return connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(a.port);
    std::memcpy(&sa.sin6_addr, a.address.data(), 16);
    sa.sin6_scope_id = a.zone;
    return connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

// A connection under way has finished: writable means established; otherwise the pending
// error decides.
bool wait_connected(SOCKET s, std::chrono::microseconds timeout) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{};
    limit.tv_sec = static_cast<long>(timeout.count() / 1000000);
    limit.tv_usec = static_cast<long>(timeout.count() % 1000000);
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0 || ready == SOCKET_ERROR) {
        return false;
    }
    if (FD_ISSET(s, &writable)) {
        return true;
    }
    int pending = 0;
    int size = sizeof pending;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) != 0) {
        return false;
    }
    return pending == 0;
}

} // namespace

bool winsock_ready() {
    // A function-local static is initialised exactly once even when two probe threads
    // arrive together; the others wait for the first.
    static const bool ready = [] {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            return false;
        }
        if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
            WSACleanup();
            return false;
        }
        return true;
    }();
    return ready;
}

bool connects_within(const SocketAddress& address, std::chrono::microseconds timeout) {
    if (!winsock_ready()) {
        return false;
    }
    const OwnedSocket s(
        open_stream_socket(address.family == SocketAddress::Family::ipv4 ? AF_INET : AF_INET6));
    if (!s.valid() || !set_non_blocking(s.get(), true)) {
        return false;
    }
    const int started = start_connect(s.get(), address);
    const int start_error = started == 0 ? 0 : WSAGetLastError();
    // Back to blocking before anything else can fail, so the mode is never left half-set;
    // a failure here loses the target whatever connect() said.
    if (!set_non_blocking(s.get(), false)) {
        return false;
    }
    if (started == 0) {
        return true;
    }
    if (start_error != WSAEWOULDBLOCK) {
        return false; // refused or unreachable: no point waiting
    }
    return wait_connected(s.get(), timeout);
}

} // namespace qmk::win
