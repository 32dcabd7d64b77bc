#include "net/proxy_rules.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ProxyServerFor, PicksTheServerForTheScheme) {
    const struct {
        const char* server;
        const char* scheme;
        const char* host; // nullptr: no proxy
        int port;
    } cases[] = {
        // one server for every scheme
        {"proxy.corp:3128", "https", "proxy.corp", 3128},
        {"proxy.corp:3128", "http", "proxy.corp", 3128},
        {"  Proxy.Corp:3128  ", "http", "proxy.corp", 3128},
        {"proxy.corp", "https", "proxy.corp", 80},
        {"10.0.0.8:8080", "https", "10.0.0.8", 8080},
        {"[fd00::8]:8080", "https", "[fd00::8]", 8080},
        {"http://proxy.corp:3128/", "https", "proxy.corp", 3128},
        {"https://proxy.corp", "http", "proxy.corp", 443},
        {"socks5://sox", "http", "sox", 1080},
        // per-scheme lists, as Internet Options write them
        {"http=hp:8080;https=sp:8443;ftp=fp:21", "https", "sp", 8443},
        {"http=hp:8080;https=sp:8443;ftp=fp:21", "http", "hp", 8080},
        {"HTTPS=sp:8443", "https", "sp", 8443},
        {"http=hp:8080 https=sp:8443", "https", "sp", 8443},
        {"http=hp:8080;;https=sp:8443;", "https", "sp", 8443},
        {"https=sp", "https", "sp", 80},
        {"https=http://sp:81", "https", "sp", 81},
        // a socks server serves a scheme that has no entry of its own
        {"http=hp:8080;socks=sox:1081", "https", "sox", 1081},
        {"http=hp:8080;socks=sox", "https", "sox", 1080},
        {"https=sp:8443;socks=sox:1081", "https", "sp", 8443},
        // nothing for this scheme, or nothing usable
        {"http=hp:8080;ftp=fp:21", "https", nullptr, 0},
        {"https=", "https", nullptr, 0},
        {"", "https", nullptr, 0},
        {" ; ", "https", nullptr, 0},
        {"proxy.corp:0", "https", nullptr, 0},
        {"proxy.corp:99999", "https", nullptr, 0},
        {"proxy.corp:http", "https", nullptr, 0},
        {"ftp://proxy.corp:21", "https", nullptr, 0},
        {":8080", "https", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto proxy = qmk::proxy_server_for(c.server, c.scheme);
        const std::string label = std::string(c.server) + " for " + c.scheme;
        if (!c.host) {
            EXPECT_FALSE(proxy.has_value()) << label << " gave " << proxy->host;
            continue;
        }
        ASSERT_TRUE(proxy.has_value()) << label;
        EXPECT_EQ(proxy->host, c.host) << label;
        EXPECT_EQ(proxy->port, c.port) << label;
    }
}

TEST(ProxyBypassed, FollowsTheOverrideList) {
    const struct {
        const char* list;
        const char* scheme;
        const char* host;
        int port;
        bool bypassed;
    } cases[] = {
        {"", "https", "site.corp", 443, false},
        {"site.corp", "https", "site.corp", 443, true},
        {"SITE.Corp", "https", "site.corp", 443, true},
        {"site.corp", "https", "www.site.corp", 443, false}, // a plain name is exact
        {"*.site.corp", "https", "www.site.corp", 443, true},
        {"*.site.corp", "https", "site.corp", 443, false},
        {".site.corp", "https", "a.b.site.corp", 443, true},
        {"*corp*", "https", "x.corpnet.example", 443, true},
        {"10.*", "http", "10.1.2.3", 80, true},
        {"10.*", "http", "110.1.2.3", 80, false},
        {"192.168.*.*", "http", "192.168.1.20", 8080, true},
        {"*", "https", "anything", 443, true},
        {"a.corp; b.corp ,c.corp", "https", "b.corp", 443, true},
        {"a.corp;b.corp;c.corp", "https", "c.corp", 443, true},
        // <local>: names without a dot, never addresses
        {"<local>", "http", "intranet", 80, true},
        {"<LOCAL>", "http", "intranet", 80, true},
        {"<local>", "http", "site.corp", 80, false},
        {"<local>", "http", "[::1]", 80, false},
        // scheme and port narrow an item
        {"https://site.corp", "https", "site.corp", 443, true},
        {"https://site.corp", "http", "site.corp", 80, false},
        {"site.corp:8443", "https", "site.corp", 8443, true},
        {"site.corp:8443", "https", "site.corp", 443, false},
        {"http://*.corp:8080", "http", "a.corp", 8080, true},
        // IPv6, with or without brackets
        {"[::1]", "http", "[::1]", 80, true},
        {"::1", "http", "[::1]", 80, true},
        {"[::1]:8080", "http", "[::1]", 8080, true},
        {"[::1]:8080", "http", "[::1]", 80, false},
        {"fe80::*", "http", "[fe80::1]", 80, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::proxy_bypassed(c.list, c.scheme, c.host, c.port), c.bypassed)
            << '"' << c.list << "\" for " << c.scheme << "://" << c.host << ':' << c.port;
    }
}

TEST(ProxyFor, OnlyWhenSwitchedOnAndNotBypassed) {
    EXPECT_FALSE(qmk::proxy_for({false, "proxy:3128", ""}, "https", "site", 443));
    EXPECT_FALSE(qmk::proxy_for({true, "proxy:3128", "site"}, "https", "site", 443));
    EXPECT_FALSE(qmk::proxy_for({true, "", ""}, "https", "site", 443));
    const auto on = qmk::proxy_for({true, "proxy:3128", "other"}, "https", "site", 443);
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(*on, (qmk::Target{"proxy", 3128}));
}

} // namespace
