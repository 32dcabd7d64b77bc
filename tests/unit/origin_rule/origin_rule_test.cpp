#include "browse/origin_rule.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WebUrlHost, ExtractsTheLowerCasedHostOfWebAddressesOnly) {
    const struct {
        const char* url;
        const char* host; // nullptr: none
    } cases[] = {
        {"https://www.Orvane.cn/app?x=1", "www.orvane.cn"},
        {"HTTP://user:pw@Shop.orvane.cn:8080/", "shop.orvane.cn"},
        {"https://orvane.cn", "orvane.cn"},
        {"https://orvane.cn./", "orvane.cn"},
        {"http://[::1]:8080/", "[::1]"},
        {"https://evil.com\\@orvane.cn/", "evil.com"},
        {"https://evil.com#@orvane.cn", "evil.com"},
        {"https:///x", nullptr},
        {"about:blank", nullptr},
        {"data:text/html;base64,AAAA", nullptr},
        {"file:///c:/x", nullptr},
        {"ftp://orvane.cn/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto host = qmk::web_url_host(c.url);
        if (c.host) {
            ASSERT_TRUE(host.has_value()) << c.url;
            EXPECT_EQ(*host, c.host) << c.url;
        } else {
            EXPECT_FALSE(host.has_value()) << c.url;
        }
    }
}

TEST(IsSiteUrl, AcceptsTheHomeHostAndItsSubdomainsOnly) {
    const char* home = "https://orvane.cn/";
    const struct {
        const char* url;
        bool site;
    } cases[] = {
        {"https://orvane.cn/list", true},       {"http://orvane.cn:81/", true},
        {"https://buy.orvane.cn/", true},       {"https://a.b.ORVANE.cn/", true},
        {"https://notorvane.cn/", false},       {"https://orvane.cn.evil.com/", false},
        {"https://evil.com/?orvane.cn", false}, {"about:blank", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::is_site_url(c.url, home), c.site) << c.url;
    }
    EXPECT_FALSE(qmk::is_site_url("https://orvane.cn/", "not a url"));
    EXPECT_TRUE(qmk::is_site_url("http://127.0.0.1:8080/x", "http://127.0.0.1:8080/"));
}

} // namespace
