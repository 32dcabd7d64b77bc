#include "net/tcp_connect_posix.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qmk::posix {
namespace {

class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// connect() with the address structure of the family; 0 or -1 (errno) as connect returns.
int start_connect(int fd, const SocketAddress& a) {
    if (a.family == SocketAddress::Family::ipv4) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(a.port);
        std::memcpy(&sa.sin_addr, a.address.data(), 4);
        return connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(a.port);
    std::memcpy(&sa.sin6_addr, a.address.data(), 16);
    sa.sin6_scope_id = a.zone;
    return connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

// Waits for the connection under way; a signal only shortens the wait by what has passed.
// Writable means finished, and the pending error tells whether it was established.
bool wait_connected(int fd, std::chrono::microseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        const timespec limit{static_cast<time_t>(left.count() / 1000000000),
                             static_cast<long>(left.count() % 1000000000)};
        const int ready = ppoll(&p, 1, &limit, nullptr);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        int pending = 0;
        socklen_t size = sizeof pending;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0;
    }
}

} // namespace

bool connects_within(const SocketAddress& address, std::chrono::microseconds timeout) {
    // Close-on-exec: the socket must not leak into processes the client starts.
    const OwnedFd s(socket(address.family == SocketAddress::Family::ipv4 ? AF_INET : AF_INET6,
                           SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (s.get() < 0) {
        return false;
    }
    if (start_connect(s.get(), address) == 0) {
        return true;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        return false; // refused or unreachable: no point waiting
    }
    return wait_connected(s.get(), timeout);
}

} // namespace qmk::posix
