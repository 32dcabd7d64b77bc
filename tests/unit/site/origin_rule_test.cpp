#include "site/origin_rule.hpp"

#include <gtest/gtest.h>

namespace {

bool site(std::string_view url, std::string_view home) {
    return qmk::is_site_url(url, qmk::web_origin(home));
}

// Among them the attacks on the rule: another scheme or port on the site's host (any
// on-path machine can serve those), look-alike hosts, and authorities that hide the host.
TEST(IsSiteUrl, AcceptsTheHomeOriginAndItsSubdomainsOnly) {
    const char* home = "https://orvane.cn/";
    const struct {
        const char* url;
        bool site;
    } cases[] = {
        {"https://orvane.cn/list", true},
        {"https://buy.orvane.cn/", true},
        {"https://a.b.ORVANE.cn/", true},
        {"https://orvane.cn:443/", true},
        {"https://orvane.cn./", true},
        {"https://user:pw@orvane.cn/", true},
        {"https://orv\tane.cn/", true},          // cleaned as the browser cleans it
        {"https://orvane.cn\\@evil.com/", true}, // the backslash ends the authority
        {"http://orvane.cn/", false},
        {"http://buy.orvane.cn/", false},
        {"http://orvane.cn:81/", false},
        {"http://orvane.cn:443/", false},
        {"https://orvane.cn:444/", false},
        {"https://orvane.cn:80/", false},
        {"wss://orvane.cn/", false},
        {"https://notorvane.cn/", false},
        {"https://orvane.cn.evil.com/", false},
        {"https://evil.com/?orvane.cn", false},
        {"https://evil.com\\@orvane.cn/", false},
        {"https://evil.com#@orvane.cn", false},
        {"https://orvane.cn@evil.com/", false},
        {"https://orvane.cn%2eevil.com/", false},
        {"https://cn/", false}, // the parent domain
        {"blob:https://orvane.cn/3f1c", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(site(c.url, home), c.site) << c.url;
    }
}

// The home address is compared in the form the browser reports pages in, whatever form the
// address file wrote it in.
TEST(IsSiteUrl, ComparesWithTheCanonicalHomeOrigin) {
    const struct {
        const char* home;
        const char* url;
        bool site;
    } cases[] = {
        {"https://例子.example/采购/", "https://xn--fsqu00a.example/%E9%87%87", true},
        {"https://例子.example/", "https://buy.xn--fsqu00a.example/", true},
        {"https://XN--FSQU00A.example/", "https://xn--fsqu00a.example/", true},
        {"https://例子。example/", "https://xn--fsqu00a.example/", true},
        {"https://0x0a.1.2.3/", "https://10.1.2.3/", true},
        {"https://012.1.2.3/", "https://10.1.2.3/", true},
        {"https://167772419/", "https://10.0.1.3/", true},
        {"https://10.1.2.3/", "https://x.10.1.2.3/", false},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/x", true},
        {"http://[::1]:8080/", "http://[::1]/", false},
        {"https://WWW.ORVANE.CN/", "https://www.orvane.cn/", true},
        {"https://www.orvane.cn:443/", "https://www.orvane.cn/", true},
        {"https://www.orvane.cn:8443/", "https://www.orvane.cn:8443/", true},
        {"https://www.orvane.cn:8443/", "https://www.orvane.cn/", false},
        {"http://orvane.cn/", "http://buy.orvane.cn/", true},
        {"http://orvane.cn/", "https://orvane.cn/", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/x", true},
        {"https://\xc7\x85.example/", "https://xn--lha.example/", false}, // not canonicalised
        {"not a url", "https://orvane.cn/", false},
        {"https:///", "https://orvane.cn/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(site(c.url, c.home), c.site) << c.url << " with home " << c.home;
    }
    EXPECT_FALSE(qmk::is_site_url("https://orvane.cn/", std::nullopt));
}

} // namespace
