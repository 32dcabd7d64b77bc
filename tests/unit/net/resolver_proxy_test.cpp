#include "net/resolver_proxy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Which proxy the probe tries when the desktop's resolver answers with these URLs, for an
// https home on a host of the intranet (the resolver has applied its exemptions already,
// so none apply here).
TEST(ResolverProxy, TheFirstProxyTheResolverNamesIsTried) {
    const struct {
        std::vector<std::string> uris;
        const char* host; // nullptr: no proxy, the environment decides
        int port;
    } cases[] = {
        {{"direct://"}, nullptr, 0},
        {{}, nullptr, 0},
        {{"DIRECT://"}, nullptr, 0},
        {{"http://127.0.0.1:3128"}, "127.0.0.1", 3128},
        // Tried after the direct route by the engine; the probe tries the home first anyway.
        {{"direct://", "http://p.corp:8080"}, "p.corp", 8080},
        {{"http://p1:1", "http://p2:2"}, "p1", 1},
        {{"socks5://user:pw@s.corp:1080/"}, "s.corp", 1080},
        {{"socks5h://h5:1081"}, "h5", 1081},
        {{"socks4a://h4"}, "h4", 1080},
        {{"socks://sx:9"}, "sx", 9},
        {{"https://[::1]:8443"}, "[::1]", 8443},
        {{"http://Proxy.Corp"}, "proxy.corp", 80},
        // What the probe cannot connect through, or what names no server, is passed over.
        {{"ftp://f:21", "http://after:3"}, "after", 3},
        {{"http://"}, nullptr, 0},
        {{"http://p:99999"}, nullptr, 0},
        {{"p.corp:8080"}, nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto settings = qmk::proxy_settings_from_resolver(c.uris);
        const std::string what = c.uris.empty() ? "(none)" : c.uris.front();
        if (!c.host) {
            EXPECT_FALSE(settings) << what;
            continue;
        }
        ASSERT_TRUE(settings) << what;
        for (const char* scheme : {"https", "http"}) {
            const auto via = qmk::proxy_for(*settings, scheme, "www.intra.cn", 443);
            ASSERT_TRUE(via) << what << " " << scheme;
            EXPECT_EQ(*via, (qmk::Target{c.host, static_cast<std::uint16_t>(c.port)}))
                << what << " " << scheme;
        }
    }
}

} // namespace
