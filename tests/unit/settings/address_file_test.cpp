#include "settings/address_file.hpp"

#include <gtest/gtest.h>

#include "support/case_name.hpp"

namespace {

struct AddressCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
    bool foreign = false; // neither UTF-8 nor UTF-16 behind a mark: ignored and logged
};

// The bytes Notepad's "Unicode" (little endian) or "Unicode big endian" writes: the mark,
// then each UTF-16 unit.
std::string utf16(std::u16string_view text, bool little = true) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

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
    {"two marks before the first line", "\xEF\xBB\xBF\xEF\xBB\xBFhttps://10.1.2.3/\n",
     "https://10.1.2.3/"},
    {"legacy code page comment spoils the whole file", "# \xB2\xE2\xCA\xD4\nhttps://10.1.2.3/\n",
     std::nullopt, true},
    {"truncated UTF-8 at the end spoils the file", "https://10.1.2.3/\n\xE6\xB5", std::nullopt,
     true},
    {"UTF-16 little endian, as Notepad and PowerShell 5.1 save it",
     utf16(u"# 测试服务器\r\nhttps://10.1.2.3/app/\r\n"), "https://10.1.2.3/app/"},
    {"UTF-16 big endian", utf16(u"https://10.1.2.3/\n", false), "https://10.1.2.3/"},
    {"UTF-16 with a character outside the BMP in a comment",
     utf16(u"# \U0001F600\nhttps://10.1.2.3/"), "https://10.1.2.3/"},
    {"UTF-16 with blanks and a further mark", utf16(u"  \uFEFFhttps://10.1.2.3/ \t"),
     "https://10.1.2.3/"},
    {"UTF-16 whose lines hold no address", utf16(u"# 只有注释\r\n"), std::nullopt},
    {"UTF-16 mark alone", utf16(u""), std::nullopt},
    {"UTF-16 cut in the middle of a unit", utf16(u"https://10.1.2.3/").substr(0, 9), std::nullopt,
     true},
    {"UTF-16 with an unpaired surrogate", utf16(u"https://10.1.2.3/\n# \xD800"), std::nullopt,
     true},
    {"UTF-16 without a mark is not guessed at", utf16(u"https://10.1.2.3/").substr(2),
     std::nullopt},
};

class AddressFile : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressFile, TakesTheFirstUsableLine) {
    const AddressCase& c = GetParam();
    const qmk::AddressFileReading r = qmk::read_address_file(c.bytes);
    EXPECT_EQ(r.address, c.expected) << c.name;
    EXPECT_EQ(r.foreign_encoding, c.foreign) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressFile, testing::ValuesIn(ADDRESS_CASES),
                         qmk::test::CaseNameOf{});

} // namespace
