#include "net/probe.hpp"

#include "net/proxy_settings_win.hpp"
#include "net/resolve.hpp"
#include "net/target_list.hpp"
#include "net/tcp_connect_win.hpp"

namespace qmk {

ProbePorts system_probe_ports() {
    return {
        [](const SocketAddress& address) { return win::connects_within(address, CONNECT_TIMEOUT); },
        [](const std::string& name) { return resolve_within(name, LOOKUP_BUDGET); },
    };
}

std::vector<Target> connectivity_targets(std::string_view home_url) {
    return target_list(home_url, win::read_proxy_settings());
}

bool probe_connectivity(std::string_view home_url) {
    return probe_targets(connectivity_targets(home_url), system_probe_ports());
}

} // namespace qmk
