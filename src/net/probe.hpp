#pragma once
// The connectivity probe: can this computer open a TCP connection to the home server, its
// proxy or the outside right now? Blocks for up to about 0.9 s per address tried and per
// name looked up, so it belongs on background threads only.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_address.hpp"
#include "net/target.hpp"

namespace qmk {

// Longest wait for one started connection to complete.
inline constexpr std::chrono::microseconds CONNECT_TIMEOUT{900000};
// Longest wait for the addresses of one name: a target's name costs no more than one of
// its connections would.
inline constexpr std::chrono::milliseconds LOOKUP_BUDGET{900};

// What the probe needs from the system.
struct ProbePorts {
    // True when a TCP connection to the address is established within CONNECT_TIMEOUT
    // (and closed again at once, nothing sent).
    std::function<bool(const SocketAddress&)> connect;
    // The addresses of a host name within LOOKUP_BUDGET (ports unset); empty otherwise.
    std::function<std::vector<SocketAddress>(const std::string& name)> resolve;
};

// Tries the targets in order and stops at the first address that accepts a connection
// (true). A numeric host is connected to as it is; a host name is resolved and each of its
// addresses tried in the order given; a host that is neither is skipped. An address already
// tried in this call is not tried again. False when nothing connects. Never fails.
bool probe_targets(const std::vector<Target>& targets, const ProbePorts& ports);

// The system's own means: TCP connections through the platform's sockets (Winsock, POSIX)
// and the system resolver, each name bounded by LOOKUP_BUDGET.
ProbePorts system_probe_ports();

// What the client probes right now: target_list over `home_url` and the proxy this user's
// system names for it (Windows: the Internet settings; Linux: GIO's proxy resolver, else the
// proxy variables), read afresh on every call, so a change applies at the next probe.
std::vector<Target> connectivity_targets(std::string_view home_url);

// probe_targets over connectivity_targets(home_url) with system_probe_ports(). Logs
// nothing.
bool probe_connectivity(std::string_view home_url);

} // namespace qmk
