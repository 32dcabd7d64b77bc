#pragma once
// Host names to addresses through the system resolver: getaddrinfo on POSIX (/etc/hosts, DNS
// and whatever else nsswitch.conf names), Winsock's GetAddrInfoW on Windows. What the two
// share (reading the answer list, the bound on a look-up) is written once; each platform
// gives only the call itself.
#include <chrono>
#include <string>
#include <vector>

#include "net/socket_address.hpp"

namespace qmk {

// Every TCP address the resolver gives for `name` (UTF-8), in its order, ports unset and
// duplicates dropped; empty when the look-up fails (or, on Windows, Winsock is not
// available). Blocks for as long as the resolver takes. Each platform's own.
std::vector<SocketAddress> resolve_host(const std::string& name);

// resolve_host bounded by `budget` through one process-wide BoundedLookup: a resolver that
// hangs keeps one thread busy per name and never holds up the caller longer.
std::vector<SocketAddress> resolve_within(const std::string& name,
                                          std::chrono::milliseconds budget);

} // namespace qmk
