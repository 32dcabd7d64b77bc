#include "platform/punycode.hpp"

#include <gtest/gtest.h>

#include "platform/text.hpp"

namespace {

// Expected encodings from an independent implementation (Node's punycode module), among
// them the mixed-script samples of the RFC.
TEST(Punycode, EncodesAndDecodesBackToTheSameLabel) {
    const struct {
        const char* unicode;
        const char* ascii;
    } cases[] = {
        {"bücher", "bcher-kva"},
        {"例子", "fsqu00a"},
        {"ü", "tda"},
        {"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
        {"ПРИМЕРпример", "h0afmkfd1mxa0b2ald"},
        {"安室奈美恵-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
        {"😀x", "x-iv3s"}, // outside the basic plane
        {"a", "a-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::punycode_encode(qmk::utf8_to_code_points(c.unicode)), c.ascii) << c.unicode;
        const auto decoded = qmk::punycode_decode(c.ascii);
        ASSERT_TRUE(decoded.has_value()) << c.ascii;
        EXPECT_TRUE(*decoded == qmk::utf8_to_code_points(c.unicode)) << c.ascii;
    }
}

TEST(Punycode, RefusesMalformedInput) {
    for (const char* bad : {
             "99999999999",    // overflows the integer the digits add up to
             "zzzzzzzzzzzzzz", // runs past the last code point
             "ab$",            // not a digit
             "-a",             // a delimiter with nothing before it
             "b",              // the digits stop inside a number
             "ü-a",            // basic part not ASCII
         }) {
        EXPECT_FALSE(qmk::punycode_decode(bad).has_value()) << bad;
    }
}

} // namespace
