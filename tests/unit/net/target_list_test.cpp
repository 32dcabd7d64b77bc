#include "net/target_list.hpp"

#include <gtest/gtest.h>

#include "net/socket_address.hpp"

namespace {

// Home URLs go through derivation and parsing only: private addresses are never connected.
TEST(HomeTarget, DerivesHostAndPortFromTheHomeUrl) {
    const struct {
        const char* url;
        const char* target; // nullptr: no home target
        bool usable;        // the target parses as a numeric socket address
    } cases[] = {
        {"https://10.1.2.3/app/", "10.1.2.3:80", true}, // port 80 even for https
        {"http://192.168.1.20:8080/index", "192.168.1.20:8080", true},
        {"https://www.orvane.cn/", "www.orvane.cn:80", false}, // names are never looked up
        {"http://[::1]:8080/", "[::1]:8080", true},
        {"http://[::1]/", "[::1]", false}, // has a colon already, so no port is added
        {"10.1.2.3:9000/app", "10.1.2.3:9000", true},
        {"https:///x", nullptr, false},
        {"", nullptr, false},
        {"http://127.0.0.1", "127.0.0.1:80", true},
        {"http://127.0.0.1?x=1/y", "127.0.0.1?x=1:80", false}, // query stays in the host part
        {"http://u@127.0.0.1:81/", "u@127.0.0.1:81", false},   // so does user information
        {"a://b://127.0.0.1:5/", "b:", false},                 // only the first "://" counts
    };
    for (const auto& c : cases) {
        const auto target = qmk::home_target(c.url);
        if (!c.target) {
            EXPECT_FALSE(target.has_value()) << c.url;
            continue;
        }
        ASSERT_TRUE(target.has_value()) << c.url;
        EXPECT_EQ(*target, c.target) << c.url;
        EXPECT_EQ(qmk::parse_socket_address(*target).has_value(), c.usable) << c.url;
    }
}

TEST(TargetList, PutsTheHomeTargetBeforeTheFixedOnes) {
    const auto with_home = qmk::target_list("http://127.0.0.1:8080/");
    ASSERT_EQ(with_home.size(), 4u);
    EXPECT_EQ(with_home[0], "127.0.0.1:8080");
    for (std::size_t i = 0; i < qmk::FIXED_TARGETS.size(); ++i) {
        EXPECT_EQ(with_home[i + 1], qmk::FIXED_TARGETS[i]);
    }
    const auto without_home = qmk::target_list("https:///x");
    ASSERT_EQ(without_home.size(), 3u);
    EXPECT_EQ(without_home[0], qmk::FIXED_TARGETS[0]);
}

TEST(TargetList, FixedTargetsAreUsableIpv4Addresses) {
    for (std::string_view fixed : qmk::FIXED_TARGETS) {
        const auto a = qmk::parse_socket_address(fixed);
        ASSERT_TRUE(a.has_value()) << fixed;
        EXPECT_EQ(a->family, qmk::SocketAddress::Family::ipv4) << fixed;
    }
}

} // namespace
