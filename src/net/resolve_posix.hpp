#pragma once
// Host names to addresses through the system resolver (getaddrinfo: /etc/hosts, DNS and
// whatever else nsswitch.conf names).
#include <chrono>
#include <string>
#include <vector>

#include "net/socket_address.hpp"

namespace qmk::posix {

// Every TCP address the resolver gives for `name`, in its order, ports unset and
// duplicates dropped; empty when the look-up fails. Blocks for as long as the resolver
// takes.
std::vector<SocketAddress> resolve_host(const std::string& name);

// resolve_host bounded by `budget` through one process-wide BoundedLookup: a resolver that
// hangs keeps one thread busy per name and never holds up the caller longer.
std::vector<SocketAddress> resolve_within(const std::string& name,
                                          std::chrono::milliseconds budget);

} // namespace qmk::posix
