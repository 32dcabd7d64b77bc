#include "home_url_rule.hpp"

#include "settings/address_file.hpp"

#include <gtest/gtest.h>

#include "platform/text.hpp"

#include <optional>
#include <string>

namespace qmk {
namespace {

struct Case {
    std::u16string url;
    std::optional<std::string> problem;
};

TEST(HomeUrlRule, AcceptsWhatTheClientWouldTakeAndNamesWhyItRefusesTheRest) {
    const std::string scheme = "须以 http:// 或 https:// 开头";
    const std::string control = "不得含换行或控制字符";
    const Case cases[] = {
        {u"https://cg.example.com/app/", std::nullopt},
        {u"http://cg.example.com:8080/", std::nullopt},
        {u"https://例子.example/采购/", std::nullopt},
        {u"https://cg.example.com/a b/", std::nullopt},
        {u"https://x", std::nullopt},
        {u"https://cg.example.com/\U0001F600", std::nullopt}, // a surrogate pair
        // The client compares the scheme exactly, so neither may the installers.
        {u"HTTPS://CG.EXAMPLE.COM/", scheme},
        {u"ftp://cg.example.com/", scheme},
        {u"cg.example.com", scheme},
        {u" https://cg.example.com/", scheme},
        {u"", scheme},
        {u"https:/", scheme},
        {u"https://", "地址为空"},
        {u"http://", "地址为空"},
        {u"https://cg.example.com/\r\nhttps://other.example/", control},
        {u"https://cg.example.com/\n", control},
        {u"https://cg.example.com/\tx", control},
        {std::u16string(u"https://a/\0b", 12), control},
        {u"https://cg.example.com/\x7f", control},
        {u"https://cg.example.com/\x85", control},
        {u"https://cg.example.com/\x9f", control},
        {u"https://cg.example.com/\u2028", control},
        {u"https://cg.example.com/\u2029", control},
        {u"https://cg.example.com/\u00a0", std::nullopt}, // first character past C1
        {std::u16string(u"https://a/") + char16_t(0xD800), "含无效字符"},
        {std::u16string(u"https://a/") + char16_t(0xDC00) + u"x", "含无效字符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.url.size()
                                        << " units: " << std::string(c.url.begin(), c.url.end()));
        EXPECT_EQ(home_url_problem(c.url), c.problem);
    }
}

TEST(HomeUrlRule, AddressFileIsOneTheClientReadsBackAsTheSameAddress) {
    for (std::u16string url : {u"https://例子.example/采购/", u"http://127.0.0.1:18080/",
                               u"https://cg.example.com/a b/#x"}) {
        std::string bytes = address_file_bytes(url);
        EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
        EXPECT_TRUE(bytes.starts_with("# ")) << "a comment line first";
        EXPECT_TRUE(bytes.ends_with("\r\n"));
        const AddressFileReading read = read_address_file(bytes);
        EXPECT_FALSE(read.foreign_encoding);
        EXPECT_EQ(read.address, utf16_to_utf8(url));
    }
}

} // namespace
} // namespace qmk
