#include "net/probe.hpp"

#include "net/desktop_proxy_posix.hpp"
#include "net/proxy_environment.hpp"
#include "net/resolve.hpp"
#include "net/resolver_proxy.hpp"
#include "net/target_list.hpp"
#include "net/tcp_connect_posix.hpp"
#include "platform/posix/environment_posix.hpp"

namespace qmk {

namespace {

// Lower case first, as curl and GLib read them; an empty value counts as unset.
std::optional<std::string> proxy_variable(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (auto value = posix::environment_text(name); value && !value->empty()) {
            return value;
        }
    }
    return std::nullopt;
}

ProxyEnvironment read_proxy_environment() {
    return {proxy_variable("http_proxy", "HTTP_PROXY"),
            proxy_variable("https_proxy", "HTTPS_PROXY"), proxy_variable("all_proxy", "ALL_PROXY"),
            proxy_variable("no_proxy", "NO_PROXY")};
}

// The proxy the engine would take for the home page: the one the desktop's resolver names
// (asked afresh on every call, so a change of the settings applies at the next probe), else
// the environment's, where the resolver names none or does not answer in time. The
// environment is read on every call too, like the Windows registry settings, although a
// running process only sees a change of its own environment.
ProxySettings proxy_settings_for(std::string_view home_url, const std::string& scheme) {
    if (const auto uris = posix::desktop_proxies_within(std::string(home_url), LOOKUP_BUDGET)) {
        if (auto named = proxy_settings_from_resolver(*uris)) {
            return *named;
        }
    }
    return proxy_settings_from_environment(read_proxy_environment(), scheme);
}

} // namespace

ProbePorts system_probe_ports() {
    return {
        [](const SocketAddress& address) {
            return posix::connects_within(address, CONNECT_TIMEOUT);
        },
        [](const std::string& name) { return resolve_within(name, LOOKUP_BUDGET); },
    };
}

std::vector<Target> connectivity_targets(std::string_view home_url) {
    const auto home = home_target(home_url);
    const std::string scheme = home ? home->scheme : "http";
    return target_list(home_url, proxy_settings_for(home_url, scheme));
}

bool probe_connectivity(std::string_view home_url) {
    return probe_targets(connectivity_targets(home_url), system_probe_ports());
}

} // namespace qmk
