#include "net/target_list.hpp"

#include <gtest/gtest.h>

#include "net/socket_address.hpp"

namespace {

using qmk::Target;

// Home URLs go through derivation and parsing only: private addresses are never connected.
TEST(HomeTarget, TakesSchemeHostAndPortFromTheHomeUrl) {
    const struct {
        const char* url;
        const char* scheme; // nullptr: no home target
        const char* host;
        int port;
    } cases[] = {
        {"https://10.1.2.3/app/", "https", "10.1.2.3", 443}, // the scheme's port
        {"http://10.1.2.3/app/", "http", "10.1.2.3", 80},
        {"http://192.168.1.20:8080/index", "http", "192.168.1.20", 8080},
        {"https://www.orvane.cn/", "https", "www.orvane.cn", 443},
        {"HTTPS://Portal.Corp.Example:8443/x", "https", "portal.corp.example", 8443},
        {"http://localhost:18080/", "http", "localhost", 18080},
        {"http://[::1]:8080/", "http", "[::1]", 8080},
        {"http://[::1]/", "http", "[::1]", 80},
        {"https://[fe80::1%12]/", "https", "[fe80::1%12]", 443},
        {"10.1.2.3:9000/app", "http", "10.1.2.3", 9000}, // no scheme: as plain http
        {"http://127.0.0.1", "http", "127.0.0.1", 80},
        {"http://host:/", "http", "host", 80}, // an empty port is the default one
        // the host ends where the path, query or fragment begins
        {"http://127.0.0.1?x=1/y", "http", "127.0.0.1", 80},
        {"https://intra#top", "https", "intra", 443},
        {"http://intra\\path", "http", "intra", 80},
        // user information is not part of the host, even with "@" or ":" inside it
        {"http://u@127.0.0.1:81/", "http", "127.0.0.1", 81},
        {"http://u:p@w@site:82/", "http", "site", 82},
        {"a://b://127.0.0.1:5/", "a", "b", 80}, // only the first "://" counts
        // the host as the browser connects to it
        {"https://例子.example/采购/", "https", "xn--fsqu00a.example", 443},
        {"http://0x7f.1:8080/", "http", "127.0.0.1", 8080},
        {"http://0177.0.0.1/", "http", "127.0.0.1", 80},
        {"http://[0:0:0::1]:8080/", "http", "[::1]", 8080},
        {"http://%6cocalhost:8080/", "http", "localhost", 8080},
        // nothing usable
        {"https:///x", nullptr, nullptr, 0},
        {"", nullptr, nullptr, 0},
        {"http://u@/", nullptr, nullptr, 0},
        {"http://:8080/", nullptr, nullptr, 0},
        {"http://host:0/", nullptr, nullptr, 0},
        {"http://host:65536/", nullptr, nullptr, 0},
        {"http://host:80x/", nullptr, nullptr, 0},
        {"http://host:-1/", nullptr, nullptr, 0},
        {"http://[::1/", nullptr, nullptr, 0},
        {"http://[::1]x/", nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto home = qmk::home_target(c.url);
        if (!c.scheme) {
            EXPECT_FALSE(home.has_value()) << c.url << " gave " << home->host;
            continue;
        }
        ASSERT_TRUE(home.has_value()) << c.url;
        EXPECT_EQ(home->scheme, c.scheme) << c.url;
        EXPECT_EQ(home->host, c.host) << c.url;
        EXPECT_EQ(home->port, c.port) << c.url;
    }
}

std::vector<Target> fixed_targets() {
    std::vector<Target> fixed;
    for (const auto& f : qmk::FIXED_TARGETS) {
        fixed.push_back({std::string(f.host), f.port});
    }
    return fixed;
}

std::vector<Target> then_fixed(std::vector<Target> first) {
    const auto fixed = fixed_targets();
    first.insert(first.end(), fixed.begin(), fixed.end());
    return first;
}

TEST(TargetList, HomeServerThenItsProxyThenTheFixedTargets) {
    const qmk::ProxySettings off{};
    const qmk::ProxySettings proxy{true, "proxy.corp:3128", "*.intra;<local>"};
    const qmk::ProxySettings per_scheme{true, "http=hp:8080;https=sp:8443", ""};
    const struct {
        const char* url;
        const qmk::ProxySettings& proxy;
        std::vector<Target> expected;
    } cases[] = {
        {"http://127.0.0.1:8080/", off, then_fixed({{"127.0.0.1", 8080}})},
        {"https://www.orvane.cn/", off, then_fixed({{"www.orvane.cn", 443}})},
        {"https://www.orvane.cn/", proxy,
         then_fixed({{"www.orvane.cn", 443}, {"proxy.corp", 3128}})},
        {"http://site.intra/", proxy, then_fixed({{"site.intra", 80}})}, // bypassed
        {"http://portal:9000/", proxy, then_fixed({{"portal", 9000}})},  // <local>
        {"https://a.example/", per_scheme, then_fixed({{"a.example", 443}, {"sp", 8443}})},
        {"http://a.example/", per_scheme, then_fixed({{"a.example", 80}, {"hp", 8080}})},
        {"https:///x", proxy, fixed_targets()}, // no home, so nothing to reach through a proxy
    };
    for (const auto& c : cases) {
        const auto targets = qmk::target_list(c.url, c.proxy);
        ASSERT_EQ(targets.size(), c.expected.size()) << c.url;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(targets[i].host, c.expected[i].host) << c.url << " #" << i;
            EXPECT_EQ(targets[i].port, c.expected[i].port) << c.url << " #" << i;
        }
    }
}

TEST(TargetList, FixedTargetsAreUsableIpv4Addresses) {
    for (const auto& fixed : qmk::FIXED_TARGETS) {
        const auto a = qmk::numeric_host_address(fixed.host, fixed.port);
        ASSERT_TRUE(a.has_value()) << fixed.host;
        EXPECT_EQ(a->family, qmk::SocketAddress::Family::ipv4) << fixed.host;
        EXPECT_EQ(a->port, fixed.port) << fixed.host;
    }
}

} // namespace
