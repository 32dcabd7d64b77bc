#pragma once
// Loopback stand-ins for the probe's servers, and the check that keeps probe tests off the
// real network.
#include <winsock2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/target.hpp"

namespace qmk::test {

// Empty when this process cannot reach any fixed probe target (the isolated namespace),
// else why not. Uses UDP connect, which only consults the routing table and sends nothing,
// so the check itself is harmless on an open network.
std::string isolation_problem();

// A TCP socket on a loopback address: listening (a server), or bound only (a port that
// refuses connections while the object lives).
class LoopbackSocket {
public:
    enum class Kind { listening, refusing };
    // port 0: any free port. backlog is used when listening.
    explicit LoopbackSocket(Kind kind, bool ipv6 = false, std::uint16_t port = 0,
                            int backlog = SOMAXCONN);
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket();

    bool ok() const { return s_ != INVALID_SOCKET; }
    std::uint16_t port() const { return port_; }
    // 127.0.0.1 or [::1] with the port.
    Target target() const;
    // The same as "127.0.0.1:port" or "[::1]:port", for URLs.
    std::string host_port() const;
    // Accepts and closes every connection already waiting; returns how many there were.
    int take_pending();
    void close();

private:
    SOCKET s_ = INVALID_SOCKET;
    bool ipv6_;
    std::uint16_t port_ = 0;
};

// A loopback listener that silently drops further connection attempts: its accept queue
// (backlog 0) is filled by connections that are never accepted, so the kernel ignores new
// SYNs and a connect hangs until its time-out, as behind a filtering firewall.
class DroppingTarget {
public:
    DroppingTarget();
    DroppingTarget(const DroppingTarget&) = delete;
    DroppingTarget& operator=(const DroppingTarget&) = delete;
    ~DroppingTarget();

    // False when the queue could not be shown to be full.
    bool ok() const { return ok_; }
    Target target() const { return listener_.target(); }

private:
    LoopbackSocket listener_;
    std::vector<SOCKET> fillers_;
    bool ok_ = false;
};

} // namespace qmk::test
