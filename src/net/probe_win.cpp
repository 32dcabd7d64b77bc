#include "net/probe.hpp"

#include "net/socket_address.hpp"
#include "net/target_list.hpp"
#include "net/tcp_connect_win.hpp"
#include "settings/config.hpp"

namespace qmk {

bool probe_targets(const std::vector<std::string>& targets) {
    for (const std::string& target : targets) {
        const auto address = parse_socket_address(target);
        if (address && win::connects_within(*address, CONNECT_TIMEOUT)) {
            return true;
        }
    }
    return false;
}

bool probe_connectivity() {
    return probe_targets(target_list(home_url()));
}

} // namespace qmk
