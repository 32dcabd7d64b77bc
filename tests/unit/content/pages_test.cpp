#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "content/base64.hpp"
#include "content/pages.hpp"

namespace {

using qmk::base64_encode;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

std::string read_asset(const std::string& name) {
    std::ifstream in(std::string(QMK_ASSETS_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

std::uint32_t crc32(std::span<const std::uint8_t> data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        c ^= byte;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        acc = acc << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

TEST(Base64, RfcTestVectors) {
    const std::array<std::pair<std::string_view, std::string_view>, 7> cases{{
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    }};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(in)), out) << '"' << in << '"';
    }
}

TEST(Base64, UsesTheWholeStandardAlphabetInOrder) {
    // 48 bytes whose 64 sextets count 0..63: the encoding must be the alphabet itself.
    std::vector<std::uint8_t> bytes;
    for (unsigned i = 0; i < 64; i += 4) {
        const std::uint32_t v = i << 18 | (i + 1) << 12 | (i + 2) << 6 | (i + 3);
        bytes.push_back(std::uint8_t(v >> 16));
        bytes.push_back(std::uint8_t(v >> 8));
        bytes.push_back(std::uint8_t(v));
    }
    EXPECT_EQ(base64_encode(bytes),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Logo, IsA512By512RgbaPngWithOneImageChunk) {
    const auto png = qmk::LOGO_PNG;
    ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
    const std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        chunks.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
        EXPECT_EQ(crc32(png.subspan(at + 4, length + 4)), be32(png, at + 8 + length))
            << chunks.back();
        if (chunks.back() == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(be32(png, at + 8), 512u);  // width
            EXPECT_EQ(be32(png, at + 12), 512u); // height
            const std::vector<std::uint8_t> rest(png.begin() + at + 16, png.begin() + at + 21);
            EXPECT_EQ(rest, (std::vector<std::uint8_t>{8, 6, 0, 0, 0})); // depth 8, RGBA
        }
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(Logo, DataUrlCarriesTheWholeImage) {
    const std::string url = qmk::logo_data_url();
    const std::string_view prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix));
    const std::string_view b64 = std::string_view(url).substr(prefix.size());
    const std::size_t n = qmk::LOGO_PNG.size();
    EXPECT_EQ(b64.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(count_of(b64, "="), (3 - n % 3) % 3);
    EXPECT_EQ(b64.find_first_of("\r\n "), std::string_view::npos);
    const auto decoded = base64_decode(b64);
    EXPECT_TRUE(
        std::equal(decoded.begin(), decoded.end(), qmk::LOGO_PNG.begin(), qmk::LOGO_PNG.end()));
}

TEST(Assets, EmbeddedCopiesEqualTheFiles) {
    const std::string png(qmk::LOGO_PNG.begin(), qmk::LOGO_PNG.end());
    EXPECT_EQ(png, read_asset("logo.png"));
    EXPECT_EQ(qmk::loading_page(), read_asset("loading.html"));
    EXPECT_EQ(qmk::offline_page(), read_asset("offline.html"));
    EXPECT_EQ(qmk::overlay_script(), read_asset("overlay.js"));
    EXPECT_EQ(qmk::menu_script(), read_asset("menu.js"));
    EXPECT_EQ(qmk::channel_script(), read_asset("channel.js"));
}

TEST(Assets, PlaceholderSitsOnceInEachTextThatShowsTheLogo) {
    const std::string url = qmk::logo_data_url();
    const struct {
        const char* name;
        std::string_view stored;
        std::string prepared;
        std::size_t placeholders;
    } cases[] = {
        {"loading", qmk::loading_page(), qmk::loading_html(), 1},
        {"offline", qmk::offline_page(), qmk::offline_html(), 1},
        {"overlay", qmk::overlay_script(), qmk::overlay_script_with_logo(), 1},
        {"menu", qmk::menu_script(), std::string(qmk::menu_script()), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_of(c.stored, qmk::LOGO_PLACEHOLDER), c.placeholders) << c.name;
        EXPECT_EQ(count_of(c.prepared, qmk::LOGO_PLACEHOLDER), 0u) << c.name;
        EXPECT_EQ(count_of(c.prepared, url), c.placeholders) << c.name;
    }
}

TEST(FillLogoPlaceholder, ReplacesEveryOccurrenceLeftToRight) {
    const std::string url = qmk::logo_data_url();
    const struct {
        std::string_view in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"no logo here", "no logo here"},
        {"__LOGO__", url},
        {"<img src=\"__LOGO__\">", "<img src=\"" + url + "\">"},
        {"a__LOGO__b__LOGO__c", "a" + url + "b" + url + "c"},
        {"__LOGO__LOGO__", url + "LOGO__"}, // occurrences do not overlap
        {"___LOGO__", "_" + url},
        {"__LOGO_ __logo__", "__LOGO_ __logo__"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::fill_logo_placeholder(c.in), c.out) << c.in;
    }
}

} // namespace
