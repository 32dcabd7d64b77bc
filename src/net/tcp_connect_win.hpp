#pragma once
// One TCP connection attempt with a time-out, over Winsock. Used by the probe only.
#include <chrono>

#include "net/socket_address.hpp"

namespace qmk::win {

// Starts Winsock 2.2 once per process, on the first call from any thread; later calls
// return the first outcome. Winsock is never cleaned up: the probe runs until exit.
bool winsock_ready();

// True when a TCP connection to `address` is established within `timeout`. The socket is
// closed before returning, nothing is sent, and every failure just means false.
bool connects_within(const SocketAddress& address, std::chrono::microseconds timeout);

} // namespace qmk::win
