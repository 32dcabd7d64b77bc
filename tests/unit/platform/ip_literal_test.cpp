#include "platform/ip_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Ipv6Case {
    std::string text;
    std::optional<qmk::Ipv6Pieces> pieces;
};

// The web address's host and the probe's target read these with the same function; the
// cases are the corners where two hand-written readers used to be able to differ.
TEST(Ipv6Literal, ReadsGroupsOneGapAndADottedTail) {
    const Ipv6Case cases[] = {
        {"::", qmk::Ipv6Pieces{}},
        {"::1", qmk::Ipv6Pieces{0, 0, 0, 0, 0, 0, 0, 1}},
        {"1::", qmk::Ipv6Pieces{1, 0, 0, 0, 0, 0, 0, 0}},
        {"1:2:3:4:5:6:7::", qmk::Ipv6Pieces{1, 2, 3, 4, 5, 6, 7, 0}},
        {"::2:3:4:5:6:7:8", qmk::Ipv6Pieces{0, 2, 3, 4, 5, 6, 7, 8}},
        {"0001:abcd:ABCD::ffff", qmk::Ipv6Pieces{1, 0xabcd, 0xabcd, 0, 0, 0, 0, 0xffff}},
        {"::ffff:192.0.2.1", qmk::Ipv6Pieces{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}},
        {"1:2:3:4:5:6:0.0.0.0", qmk::Ipv6Pieces{1, 2, 3, 4, 5, 6, 0, 0}},
        {"", std::nullopt},
        {":::", std::nullopt},
        {"1:::2", std::nullopt},
        {"1::2::3", std::nullopt},
        {":1", std::nullopt},
        {"1:", std::nullopt},
        {"1:2:3:4:5:6:7", std::nullopt},        // seven groups, no gap
        {"1:2:3:4:5:6:7:8:9", std::nullopt},    // nine
        {"1:2:3:4:5:6:7::8", std::nullopt},     // a gap must stand for a zero group
        {"00001::", std::nullopt},              // five digits
        {"1:2:3:4:5:6::1.2.3.4", std::nullopt}, // the tail fills a ninth
        {"1.2.3.4::", std::nullopt},            // a tail only at the end
        {"::1.2.3", std::nullopt},
        {"::1.2.3.04", std::nullopt}, // a leading zero in the tail
        {"::g", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::parse_ipv6_literal(c.text), c.pieces) << c.text;
    }
}

TEST(DottedQuad, TakesFourDecimalOctetsWithoutLeadingZeros) {
    EXPECT_EQ(qmk::parse_dotted_quad("255.0.10.1"), (qmk::Ipv4Bytes{255, 0, 10, 1}));
    for (const char* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "010.0.0.1",
                            "1.2.3.4 ", "+1.2.3.4", "0x1.2.3.4", "1..2.3", "1000.0.0.1"}) {
        EXPECT_FALSE(qmk::parse_dotted_quad(bad).has_value()) << bad;
    }
}

} // namespace
