#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace {

using qmk::utf16_to_utf8;
using qmk::utf8_to_utf16;

struct Utf16Case {
    std::u16string in;
    std::string out;
};

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
    const Utf16Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"新启动", "新启动"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"}, // lone high
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"}, // lone low
        {std::u16string{char16_t(0xD83D), u'a'}, "\xEF\xBF\xBD"
                                                 "a"}, // high then BMP
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string{u'a', char16_t(0), u'b'}, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.in), c.out);
    }
}

struct Utf8Case {
    std::string in;
    std::u16string out;
    bool valid;
};

TEST(Utf8ToUtf16, ConvertsAndReplacesInvalidSequences) {
    const std::u16string r(1, char16_t(0xFFFD));
    const Utf8Case cases[] = {
        {"", u"", true},
        {"a\xC3\xA9", u"a\u00E9", true},
        {"\xE6\x96\xB0", u"新", true},
        {"\xF0\x9F\x98\x80", u"\U0001F600", true},
        {"\xC0\xAF", r + r, false},                 // overlong
        {"\xE0\x80\x80", r + r + r, false},         // overlong U+0000 in three bytes
        {"\xE0\x9F\xBF", r + r + r, false},         // overlong U+07FF, just below the bound
        {"\xE0\xA0\x80", u"\u0800", true},          // the first three-byte character
        {"\xF0\x80\x80\x80", r + r + r + r, false}, // overlong U+0000 in four bytes
        {"\xF0\x8F\xBF\xBF", r + r + r + r, false}, // overlong U+FFFF, just below the bound
        {"\xF0\x90\x80\x80", u"\U00010000", true},  // the first four-byte character
        {"\xED\xA0\x80", r + r + r, false},         // encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r, false}, // above U+10FFFF
        {"\xE6\x96", r, false},                     // truncated at end
        {"\xE6\x96x", r + u"x", false},             // truncated before ASCII
        {"\xFF", r, false},
        {"\x80z", r + u"z", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
        EXPECT_EQ(qmk::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(qmk::sanitize_utf8(c.in), utf16_to_utf8(c.out)) << c.in;
    }
}

struct CodePointCase {
    std::string in;
    std::u32string out;
};

// Code points are read with the same rule as UTF-16 (each maximal invalid subpart is one
// U+FFFD), so a name measured in code points and one converted for Windows never disagree.
TEST(CodePoints, ReadUtf8LikeUtf16AndWriteBackSanitisedText) {
    const CodePointCase cases[] = {
        {"", U""},
        {"a\xC3\xA9\xE6\x96\xB0\xF0\x9F\x98\x80", U"a\u00E9\u65B0\U0001F600"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},           // overlong: two subparts
        {"\xE6\x96x", U"\uFFFDx"},               // truncated: one subpart
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::utf8_to_code_points(c.in), c.out) << c.in;
        EXPECT_EQ(qmk::code_points_to_utf8(c.out), qmk::sanitize_utf8(c.in)) << c.in;
    }
}

TEST(CodePoints, OnlyScalarValuesAreWrittenAsThemselves) {
    const std::u32string in{char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), U'a',
                            char32_t(0x10FFFF)};
    EXPECT_EQ(qmk::code_points_to_utf8(in), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                            "a\xF4\x8F\xBF\xBF");
}

TEST(TrimUnicodeWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    const char* spaces[] = {"\t",           "\n",           "\v",
                            "\f",           "\r",           " ",
                            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                            "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8",
                            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                            "\xE3\x80\x80"};
    for (const char* s : spaces) {
        const std::string text = std::string(s) + "a b" + s;
        EXPECT_EQ(qmk::trim_unicode_white_space(text), "a b") << "space " << s;
    }
    // Not white space: zero-width space, byte-order mark, an invalid byte.
    EXPECT_EQ(qmk::trim_unicode_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(qmk::trim_unicode_white_space("\xEF\xBB\xBFx "), "\xEF\xBB\xBFx");
    EXPECT_EQ(qmk::trim_unicode_white_space(" \xFF "), "\xFF");
    EXPECT_EQ(qmk::trim_unicode_white_space(" \t\xE3\x80\x80 "), "");
    EXPECT_EQ(qmk::trim_unicode_white_space(""), "");
}

TEST(AsciiLower, ChangesOnlyAsciiLetters) {
    EXPECT_EQ(qmk::ascii_lower("JavaScript:ÄÖ[@]"), "javascript:ÄÖ[@]");
}

TEST(Utf8Prefix, CountsScalarValuesNotBytes) {
    EXPECT_EQ(qmk::utf8_prefix("新启动abc", 2), "新启");
    EXPECT_EQ(qmk::utf8_prefix("ab", 5), "ab");
    EXPECT_EQ(qmk::utf8_prefix("\U0001F600x", 1), "\U0001F600");
}

TEST(JoinPath, InsertsOneBackslash) {
    EXPECT_EQ(qmk::join_path("C:\\app", "OrvaneClient"), "C:\\app\\OrvaneClient");
    EXPECT_EQ(qmk::join_path("C:\\", "OrvaneClient"), "C:\\OrvaneClient");
    EXPECT_EQ(qmk::join_path("", "OrvaneClient"), "OrvaneClient");
}

TEST(JoinPath, PosixSeparatorNeverAddsABackslash) {
    EXPECT_EQ(qmk::join_path("/opt/app", "OrvaneClient", '/'), "/opt/app/OrvaneClient");
    EXPECT_EQ(qmk::join_path("/", "OrvaneClient", '/'), "/OrvaneClient");
    // A backslash is an ordinary file-name character on POSIX, not a separator.
    EXPECT_EQ(qmk::join_path("/opt/a\\", "OrvaneClient", '/'), "/opt/a\\/OrvaneClient");
}

} // namespace

namespace {

// A text that ends in a high surrogate must not be paired with whatever lies behind its end:
// here a view that stops before the low half, so no terminating zero hides an overrun.
TEST(Utf16Text, AHighSurrogateAtTheVeryEndIsNotPairedWithTheUnitBehindIt) {
    const char16_t units[] = {u'a', char16_t(0xD83D), char16_t(0xDE00)};
    const std::u16string_view cut(units, 2);
    EXPECT_EQ(utf16_to_utf8(cut), "a\xEF\xBF\xBD");
    EXPECT_FALSE(qmk::is_valid_utf16(cut));
    EXPECT_TRUE(qmk::is_valid_utf16(std::u16string_view(units, 3)));
}

TEST(IsValidUtf16, RejectsUnpairedSurrogatesOnly) {
    EXPECT_TRUE(qmk::is_valid_utf16(u"abc\U0001F600"));
    EXPECT_TRUE(qmk::is_valid_utf16(u""));
    EXPECT_FALSE(qmk::is_valid_utf16(std::u16string(1, char16_t(0xD800))));
    EXPECT_FALSE(qmk::is_valid_utf16(std::u16string{u'a', char16_t(0xDC00), u'b'}));
    EXPECT_FALSE(qmk::is_valid_utf16(std::u16string{char16_t(0xD800), char16_t(0xD800)}));
}

TEST(HexDigitValue, KnowsBothLetterCases) {
    const std::string digits = "0123456789abcdefABCDEF";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(qmk::hex_digit_value(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
    }
    for (char c : std::string("gG/:@`% ")) {
        EXPECT_EQ(qmk::hex_digit_value(c), -1) << c;
    }
}

} // namespace
