#include "settings/address_file.hpp"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
};

const AddressCase ADDRESS_CASES[] = {
    {"empty file", "", std::nullopt},
    {"single line without line end", "https://10.1.2.3/app/", "https://10.1.2.3/app/"},
    {"comment then address", "# 测试服务器\nhttps://10.1.2.3/app/\n", "https://10.1.2.3/app/"},
    {"commented-out address is skipped", "#https://10.9.9.9/\nhttp://10.1.2.3/\n",
     "http://10.1.2.3/"},
    {"byte-order mark before the first line", "\xEF\xBB\xBFhttps://10.1.2.3/\n",
     "https://10.1.2.3/"},
    {"byte-order mark after leading blanks", "  \xEF\xBB\xBFhttps://10.1.2.3/",
     "https://10.1.2.3/"},
    {"blank after the mark is kept, so the line fails", "\xEF\xBB\xBF https://10.1.2.3/",
     std::nullopt},
    {"mark before a comment", "\xEF\xBB\xBF# x\nhttps://10.1.2.3/", "https://10.1.2.3/"},
    {"CR LF line ends", "# x\r\nhttps://10.1.2.3/a\r\nhttps://10.4.4.4/\r\n", "https://10.1.2.3/a"},
    {"tabs and spaces around", " \t https://10.1.2.3/ \t\r\n", "https://10.1.2.3/"},
    {"unicode blanks around", "\xE3\x80\x80https://10.1.2.3/\xC2\xA0", "https://10.1.2.3/"},
    {"remark after a space is kept", "https://10.1.2.3/ 生产环境\n", "https://10.1.2.3/ 生产环境"},
    {"capitals are skipped", "HTTPS://10.1.2.3/\nHttp://10.1.2.3/\n", std::nullopt},
    {"capitals skipped, later line taken", "HTTPS://10.9.9.9/\nhttps://10.1.2.3/",
     "https://10.1.2.3/"},
    {"bare host and other schemes are skipped", "10.1.2.3\nftp://10.1.2.3/\nhttps:/x\n",
     std::nullopt},
    {"scheme alone is taken unchecked", "http://", "http://"},
    {"lone CR does not split lines", "# a\rhttps://10.1.2.3/\n", std::nullopt},
    {"blank lines before the address", "\n\r\n   \nhttps://10.1.2.3/", "https://10.1.2.3/"},
    {"legacy code page comment spoils the whole file", "# \xB2\xE2\xCA\xD4\nhttps://10.1.2.3/\n",
     std::nullopt},
    {"truncated UTF-8 at the end spoils the file", "https://10.1.2.3/\n\xE6\xB5", std::nullopt},
};

class AddressFile : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressFile, TakesTheFirstUsableLine) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(qmk::address_from_file_text(c.bytes), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressFile, testing::ValuesIn(ADDRESS_CASES));

} // namespace
