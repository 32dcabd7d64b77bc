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
    const std::string character = "不得含空格、引号或 <>{}|\\^";
    const std::string origin = "主机名或端口无效，客户端无法识别其网站";
    const std::string length = "长度超过 2048 个字符";
    const std::u16string base = u"https://cg.example.com/";
    const Case cases[] = {
        {u"https://cg.example.com/app/", std::nullopt},
        {u"http://cg.example.com:8080/", std::nullopt},
        {u"https://例子.example/采购/", std::nullopt},
        {u"https://x", std::nullopt},
        {u"https://cg.example.com/\U0001F600", std::nullopt}, // a surrogate pair
        {u"https://cg.example.com/o'brien?q=%20#top", std::nullopt},
        {u"https://[::1]:8443/", std::nullopt},
        {u"https://127.0.0.1:65535/", std::nullopt},
        {u"https://user@cg.example.com/", std::nullopt},
        // The client compares the scheme exactly, so neither may the installers.
        {u"HTTPS://CG.EXAMPLE.COM/", scheme},
        {u"ftp://cg.example.com/", scheme},
        {u"cg.example.com", scheme},
        {u" https://cg.example.com/", scheme},
        {u"", scheme},
        {u"https:/", scheme},
        {u"https://", "地址为空"},
        {u"http://", "地址为空"},
        {base + u"\r\nhttps://other.example/", control},
        {base + u"\n", control},
        {base + u"\tx", control},
        {std::u16string(u"https://a/\0b", 12), control},
        {base + u"\x7f", control},
        {base + u"\x85", control},
        {base + u"\x9f", control},
        {base + u"\u2028", control},
        {base + u"\u2029", control},
        {base + u"\u202e", control}, // shows the rest of the address reversed
        {base + u"\u2066", control},
        {base + u"\u00a0", std::nullopt}, // first character past C1
        {std::u16string(u"https://a/") + char16_t(0xD800), "含无效字符"},
        {std::u16string(u"https://a/") + char16_t(0xDC00) + u"x", "含无效字符"},
        {base + char16_t(0xDBFF), "含无效字符"}, // a high surrogate at the very end
        // What a browser escapes, and what ends an address in a command line or a page.
        {u"https:// www.example.cn/", character},
        {base + u"a b/", character},
        {base + u"\"x", character},
        {base + u"`", character},
        {base + u"<script>", character},
        {base + u"{x}", character},
        {base + u"a|b", character},
        {base + u"a\\b", character},
        {base + u"a^b", character},
        // No web origin in it: the client would trust no page of it.
        {u"https://cg.example.com:99999/", origin},
        {u"https://[cg.example.com]/", origin},
        {u"https://cg.exa\u202Emple.com/", control},
        {u"https://cg.exam%ple.com/", origin},
        {u"https://:443/", origin},
        {u"http://cg.example.com:8o/", origin},
        // One limit for both installers.
        {base + std::u16string(2048 - base.size(), u'a'), std::nullopt},
        {base + std::u16string(2049 - base.size(), u'a'), length},
        {base + std::u16string(5000, u'a'), length},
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
