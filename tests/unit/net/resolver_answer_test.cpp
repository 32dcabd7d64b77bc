#include "net/resolver_answer.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Structures laid out like the platforms' own, with family numbers of neither platform, so
// the reading relies on nothing but the members both platforms name alike.
struct FakeSockaddr {
    std::uint16_t sa_family;
};
struct FakeIn4 {
    std::uint16_t sin_family;
    std::uint16_t sin_port;
    std::uint8_t sin_addr[4];
};
struct FakeIn6 {
    std::uint16_t sin6_family;
    std::uint16_t sin6_port;
    std::uint32_t sin6_flowinfo;
    std::uint8_t sin6_addr[16];
    std::uint32_t sin6_scope_id;
};
struct FakeAddrInfo {
    FakeSockaddr* ai_addr;
    FakeAddrInfo* ai_next;
};

constexpr qmk::AddressFamilies FAMILIES{40, 60};

qmk::SocketAddress v4(std::uint8_t last) {
    qmk::SocketAddress a;
    a.address[0] = 127;
    a.address[3] = last;
    return a;
}

TEST(ResolverAnswer, KeepsOrderDropsDuplicatesAndPassesOverOtherEntries) {
    FakeIn4 one{FAMILIES.ipv4, 80, {127, 0, 0, 1}};
    FakeIn4 two{FAMILIES.ipv4, 443, {127, 0, 0, 2}};
    FakeIn4 one_again{FAMILIES.ipv4, 8080, {127, 0, 0, 1}}; // the port is not the address
    FakeIn6 six{FAMILIES.ipv6, 0, 0, {}, 7};
    six.sin6_addr[15] = 1;
    FakeSockaddr unix_socket{1};
    FakeAddrInfo e6{reinterpret_cast<FakeSockaddr*>(&six), nullptr};
    FakeAddrInfo e5{reinterpret_cast<FakeSockaddr*>(&one_again), &e6};
    FakeAddrInfo e4{&unix_socket, &e5};
    FakeAddrInfo e3{nullptr, &e4};
    FakeAddrInfo e2{reinterpret_cast<FakeSockaddr*>(&one), &e3};
    FakeAddrInfo e1{reinterpret_cast<FakeSockaddr*>(&two), &e2};

    qmk::SocketAddress loopback6;
    loopback6.family = qmk::SocketAddress::Family::ipv6;
    loopback6.address[15] = 1;
    loopback6.zone = 7;
    const auto found = qmk::addresses_in_answer<FakeIn4, FakeIn6>(&e1, FAMILIES);
    EXPECT_EQ(found, (std::vector<qmk::SocketAddress>{v4(2), v4(1), loopback6}));
}

TEST(ResolverAnswer, AnEmptyAnswerHasNoAddresses) {
    EXPECT_TRUE(
        (qmk::addresses_in_answer<FakeIn4, FakeIn6, FakeAddrInfo>(nullptr, FAMILIES)).empty());
}

} // namespace
