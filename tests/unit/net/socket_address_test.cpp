#include "net/socket_address.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using qmk::SocketAddress;

SocketAddress v4(std::initializer_list<int> bytes, int port) {
    SocketAddress a;
    int i = 0;
    for (int b : bytes) {
        a.address[i++] = static_cast<std::uint8_t>(b);
    }
    a.port = static_cast<std::uint16_t>(port);
    return a;
}

SocketAddress v6(std::initializer_list<int> groups, int port, std::uint32_t zone = 0) {
    SocketAddress a;
    a.family = SocketAddress::Family::ipv6;
    int i = 0;
    for (int g : groups) {
        a.address[i++] = static_cast<std::uint8_t>(g >> 8);
        a.address[i++] = static_cast<std::uint8_t>(g & 0xff);
    }
    a.port = static_cast<std::uint16_t>(port);
    a.zone = zone;
    return a;
}

TEST(ParseSocketAddress, ReadsNumericAddressesWithPorts) {
    const struct {
        const char* text;
        SocketAddress expected;
    } cases[] = {
        {"127.0.0.1:8080", v4({127, 0, 0, 1}, 8080)},
        {"0.0.0.0:0", v4({0, 0, 0, 0}, 0)},
        {"255.255.255.255:65535", v4({255, 255, 255, 255}, 65535)},
        {"10.1.2.3:80", v4({10, 1, 2, 3}, 80)},
        {"1.2.3.4:0080", v4({1, 2, 3, 4}, 80)},
        {"[::1]:8080", v6({0, 0, 0, 0, 0, 0, 0, 1}, 8080)},
        {"[::]:1", v6({0, 0, 0, 0, 0, 0, 0, 0}, 1)},
        {"[2001:DB8::a:b]:443", v6({0x2001, 0xdb8, 0, 0, 0, 0, 0xa, 0xb}, 443)},
        {"[1:2:3:4:5:6:7:8]:65535", v6({1, 2, 3, 4, 5, 6, 7, 8}, 65535)},
        {"[1:2:3:4:5:6:7::]:9", v6({1, 2, 3, 4, 5, 6, 7, 0}, 9)},
        {"[::2:3:4:5:6:7:8]:9", v6({0, 2, 3, 4, 5, 6, 7, 8}, 9)},
        {"[fe80::1%12]:80", v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 80, 12)},
        {"[fe80::1%0]:80", v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 80, 0)},
        {"[::1%4294967295]:80", v6({0, 0, 0, 0, 0, 0, 0, 1}, 80, 4294967295u)},
        {"[::ffff:127.0.0.1]:80", v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 0x0001}, 80)},
        {"[1:2:3:4:5:6:1.2.3.4]:80", v6({1, 2, 3, 4, 5, 6, 0x0102, 0x0304}, 80)},
    };
    for (const auto& c : cases) {
        const auto parsed = qmk::parse_socket_address(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ParseSocketAddress, RefusesAnythingButAWholeNumericAddressAndPort) {
    const char* cases[] = {
        // missing or broken port
        "127.0.0.1",
        "127.0.0.1:",
        "127.0.0.1:65536",
        "127.0.0.1:99999999999",
        "127.0.0.1:+80",
        "127.0.0.1:-1",
        "127.0.0.1:8o",
        "127.0.0.1:80:80",
        "[::1]",
        "[::1]:",
        "[::1]80",
        "[::1]:65536",
        // IPv4 shape
        "127.0.0.1.5:80",
        "127.0.1:80",
        "127..0.1:80",
        ".127.0.0.1:80",
        "256.0.0.1:80",
        "1.2.3.1000:80",
        "+1.2.3.4:80",
        "1.2.3.-4:80",
        "0x7f.0.0.1:80",
        // leading zeros in an octet would be octal to some readers
        "010.0.0.1:80",
        "127.0.0.01:80",
        "00.0.0.0:80",
        // white space anywhere
        " 127.0.0.1:80",
        "127.0.0.1:80 ",
        "127.0.0.1 :80",
        "127.0.0.1: 80",
        "[ ::1]:80",
        "127.0.0.1:80\n",
        // host names and other texts
        "",
        ":80",
        "localhost:80",
        "www.orvane.cn:80",
        "example:443",
        "[localhost]:80",
        "[::1]:http",
        // IPv6 shape
        "::1:80",
        "[::1:80",
        "::1]:80",
        "[]:80",
        "[1:2:3:4:5:6:7]:80",
        "[1:2:3:4:5:6:7:8:9]:80",
        "[::1:2:3:4:5:6:7:8]:80",
        "[1::2::3]:80",
        "[:::]:80",
        "[:1::]:80",
        "[1::2:]:80",
        "[12345::]:80",
        "[g::]:80",
        "[1.2.3.4::]:80",
        "[::1.2.3]:80",
        "[::1.2.3.4:5]:80",
        "[::01.2.3.4]:80",
        "[1:2:3:4:5:6:7:1.2.3.4]:80",
        // zones are numeric and non-empty
        "[fe80::1%]:80",
        "[fe80::1%eth0]:80",
        "[fe80::1%4294967296]:80",
        "[fe80::1%+1]:80",
        "[fe80::1%1%2]:80",
        "127.0.0.1%1:80",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(qmk::parse_socket_address(text).has_value()) << '"' << text << '"';
    }
}

} // namespace

namespace {

TEST(NumericHostAddress, ReadsLiteralHostsAndRefusesNames) {
    const auto v4 = qmk::numeric_host_address("127.0.0.1", 8080);
    ASSERT_TRUE(v4.has_value());
    EXPECT_EQ(v4->port, 8080);
    EXPECT_EQ(v4->address[0], 127);
    const auto v6 = qmk::numeric_host_address("[fe80::1%3]", 443);
    ASSERT_TRUE(v6.has_value());
    EXPECT_EQ(v6->family, qmk::SocketAddress::Family::ipv6);
    EXPECT_EQ(v6->zone, 3u);
    EXPECT_EQ(v6->port, 443);
    for (const char* host : {"localhost", "", "::1", "[::1]:80", "127.0.0.1:80", "010.0.0.1"}) {
        EXPECT_FALSE(qmk::numeric_host_address(host, 80).has_value()) << host;
    }
}

} // namespace
