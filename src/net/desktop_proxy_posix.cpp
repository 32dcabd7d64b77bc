#include "net/desktop_proxy_posix.hpp"

#include <gio/gio.h>

#include "net/bounded_query.hpp"

namespace qmk::posix {
namespace {

using Proxies = std::optional<std::vector<std::string>>;

Proxies ask_default_resolver(const std::string& url) {
    // Transfer none: the default resolver lives as long as the process.
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver) {
        return std::nullopt;
    }
    GError* error = nullptr;
    gchar** uris = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (!uris) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::vector<std::string> found;
    for (gchar** uri = uris; *uri; ++uri) {
        found.emplace_back(*uri);
    }
    g_strfreev(uris);
    return found;
}

} // namespace

void create_desktop_proxy_resolver() {
    (void)g_proxy_resolver_get_default();
}

std::optional<std::vector<std::string>> desktop_proxies_within(const std::string& url,
                                                               std::chrono::milliseconds budget) {
    // Never destroyed: a question still under way at exit may use it.
    static auto* const query = new BoundedQuery<Proxies>(ask_default_resolver);
    return query->find(url, budget).value_or(std::nullopt);
}

} // namespace qmk::posix
