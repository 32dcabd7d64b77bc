#include "net/proxy_environment.hpp"

#include <gtest/gtest.h>

namespace {

using Env = qmk::ProxyEnvironment;

// Each case asks: which proxy would the environment give for this home server?
struct EnvCase {
    const char* name;
    Env env;
    const char* scheme;
    const char* host;
    int port;
    const char* proxy_host; // nullptr: no proxy
    int proxy_port;
};

const EnvCase ENV_CASES[] = {
    {"https home takes https_proxy",
     {"http://hp:1", "http://sp:3128", {}, {}},
     "https",
     "site.cn",
     443,
     "sp",
     3128},
    {"http home takes http_proxy",
     {"http://hp:8080", "http://sp:3128", {}, {}},
     "http",
     "site.cn",
     80,
     "hp",
     8080},
    {"all_proxy when the scheme has none",
     {{}, {}, "socks5h://sox", {}},
     "https",
     "site.cn",
     443,
     "sox",
     1080},
    {"own variable before all_proxy",
     {{}, "sp:3128", "socks5://sox:1", {}},
     "https",
     "site.cn",
     443,
     "sp",
     3128},
    {"no variable for the scheme",
     {"http://hp:8080", {}, {}, {}},
     "https",
     "site.cn",
     443,
     nullptr,
     0},
    {"user information and path dropped",
     {{}, "http://u:p%40ss@Proxy.Corp:3128/x?y", {}, {}},
     "https",
     "site.cn",
     443,
     "proxy.corp",
     3128},
    {"no scheme, no port: 80",
     {{}, "proxy.corp", {}, {}},
     "https",
     "site.cn",
     443,
     "proxy.corp",
     80},
    {"https proxy without a port: 443",
     {{}, "https://proxy.corp", {}, {}},
     "https",
     "site.cn",
     443,
     "proxy.corp",
     443},
    {"IPv6 proxy", {{}, "http://[::1]:3128", {}, {}}, "https", "site.cn", 443, "[::1]", 3128},
    {"unknown scheme gives none",
     {{}, "ftp://proxy.corp:21", {}, {}},
     "https",
     "site.cn",
     443,
     nullptr,
     0},
    // no_proxy
    {"no_proxy names the host",
     {{}, "sp:1", {}, "localhost,site.cn"},
     "https",
     "site.cn",
     443,
     nullptr,
     0},
    {"no_proxy covers names below it",
     {{}, "sp:1", {}, "site.cn"},
     "https",
     "www.site.cn",
     443,
     nullptr,
     0},
    {"leading dot works the same",
     {{}, "sp:1", {}, ".site.cn"},
     "https",
     "site.cn",
     443,
     nullptr,
     0},
    {"a suffix that is no domain boundary",
     {{}, "sp:1", {}, "site.cn"},
     "https",
     "mysite.cn",
     443,
     "sp",
     1},
    {"star bypasses everything", {{}, "sp:1", {}, "*"}, "https", "any.where", 443, nullptr, 0},
    {"case does not matter", {{}, "sp:1", {}, "SITE.CN"}, "https", "site.cn", 443, nullptr, 0},
    {"entry with the home's port",
     {{}, "sp:1", {}, "site.cn:443"},
     "https",
     "site.cn",
     443,
     nullptr,
     0},
    {"entry with another port", {{}, "sp:1", {}, "site.cn:8443"}, "https", "site.cn", 443, "sp", 1},
    {"bare IPv6 entry", {{}, "sp:1", {}, "::1"}, "https", "[::1]", 443, nullptr, 0},
    {"IPv4 entry", {{}, "sp:1", {}, " 127.0.0.1 , x"}, "https", "127.0.0.1", 443, nullptr, 0},
    {"address ranges are not understood",
     {{}, "sp:1", {}, "127.0.0.0/8"},
     "https",
     "127.0.0.1",
     443,
     "sp",
     1},
};

TEST(ProxyEnvironment, GivesTheProxyForTheHomeServer) {
    for (const EnvCase& c : ENV_CASES) {
        const qmk::ProxySettings settings = qmk::proxy_settings_from_environment(c.env, c.scheme);
        const auto proxy =
            qmk::proxy_for(settings, c.scheme, c.host, static_cast<std::uint16_t>(c.port));
        if (c.proxy_host == nullptr) {
            EXPECT_FALSE(proxy) << c.name << ": got " << proxy->host;
            continue;
        }
        ASSERT_TRUE(proxy) << c.name;
        EXPECT_EQ(proxy->host, c.proxy_host) << c.name;
        EXPECT_EQ(proxy->port, c.proxy_port) << c.name;
    }
}

} // namespace
