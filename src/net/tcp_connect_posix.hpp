#pragma once
// One TCP connection attempt with a time-out, over POSIX sockets. Used by the probe only.
#include <chrono>

#include "net/socket_address.hpp"

namespace qmk::posix {

// True when a TCP connection to `address` is established within `timeout`. The socket is
// closed before returning, nothing is sent, and every failure just means false.
bool connects_within(const SocketAddress& address, std::chrono::microseconds timeout);

} // namespace qmk::posix
