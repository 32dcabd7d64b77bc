// The icon's decoder: straight RGBA out of a PNG with alpha, and clear errors for what is
// not a PNG.
#include "platform/win32/png_rgba_win.hpp"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

namespace {

// 2 x 2, 8-bit RGBA: red opaque, green half, blue transparent, a dark grey at 40/255.
const std::uint8_t kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x08, 0x1b, 0x18, 0x40, 0x34, 0x97, 0x88, 0x9c, 0x06, 0x00, 0x36, 0xa9, 0x04, 0xe1, 0x66,
    0x07, 0x05, 0x49, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class PngTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(PngTest, DecodesStraightRgbaRowsTopToBottom) {
    auto r = qmk::win::decode_png_rgba(kPng);
    ASSERT_TRUE(r.is_ok()) << r.message();
    EXPECT_EQ(r.value().width, 2);
    EXPECT_EQ(r.value().height, 2);
    const std::vector<std::uint8_t> expected = {255, 0, 0,   255, 0,  255, 0,  128,
                                                0,   0, 255, 0,   10, 20,  30, 40};
    EXPECT_EQ(r.value().rgba, expected);
}

TEST_F(PngTest, RefusesWhatIsNotAWholePng) {
    const std::uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    const std::span<const std::uint8_t> cut(kPng, 40);
    for (std::span<const std::uint8_t> bad :
         {std::span<const std::uint8_t>(not_png), cut, std::span<const std::uint8_t>()}) {
        auto r = qmk::win::decode_png_rgba(bad);
        EXPECT_FALSE(r.is_ok());
        if (!r.is_ok()) {
            EXPECT_FALSE(r.message().empty());
        }
    }
}

} // namespace
