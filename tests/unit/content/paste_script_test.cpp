#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "content/clipboard_text.hpp"
#include "content/paste_script.hpp"
#include "support/fake_settings.hpp"

namespace {

std::string script_of(std::string_view literal_body) {
    return "window.__qmkPasteInto(\"" + std::string(literal_body) + "\");";
}

TEST(PasteScript, EscapesExactlyWhatALiteralCannotHold) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\r\n", "\\r\\n"},
        {"\x01\x08\x0b\x0c\x1b\x1f", "\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f"},
        {"a\0b"s, "a\\u0000b"},
        {"\x20\x7f", "\x20\x7f"},
        {"it's", "it's"},
        {"\u2028|\u2029", "\\u2028|\\u2029"},
        {"\u2027\u202a", "\u2027\u202a"}, // neighbours of the two separators stay
        {"\xE2\x80", "\xE2\x80"},         // a cut sequence is copied, not misread
        {"价格 😀 €", "价格 😀 €"},
        {"</script><!--", "</script><!--"},
        {"${x}`", "${x}`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::paste_script(c.text), script_of(c.literal)) << c.text;
    }
}

TEST(ClipboardUnits, StopAtNulAndLimitAndReplaceLoneSurrogates) {
    const std::size_t limit = qmk::CLIPBOARD_UNIT_LIMIT;
    const std::u16string as(limit - 1, u'a');
    const struct {
        const char* name;
        std::u16string units;
        std::optional<std::string> text;
    } cases[] = {
        {"plain", u"abc", "abc"},
        {"empty", u"", std::nullopt},
        {"nul first", std::u16string(u"\0abc", 4), std::nullopt},
        {"nul inside", std::u16string(u"ab\0cd", 5), "ab"},
        {"pair", u"x\U0001F600y", "x\U0001F600y"},
        {"lone high",
         u"a\xD83D"
         u"b",
         "a\uFFFDb"},
        {"lone low", u"a\xDE00", "a\uFFFD"},
        {"reversed pair", u"\xDE00\xD83D", "\uFFFD\uFFFD"},
        {"one over the limit", std::u16string(limit + 1, u'a'), std::string(limit, 'a')},
        {"pair cut by the limit", as + u"\xD83D\xDE00", std::string(limit - 1, 'a') + "\uFFFD"},
        {"pair ending at the limit", std::u16string(limit - 2, u'a') + u"\xD83D\xDE00",
         std::string(limit - 2, 'a') + "\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::clipboard_text_from_units(c.units), c.text) << c.name;
    }
}

TEST(PasteReply, LogsWhatTheClipboardHeldAndBuildsTheScript) {
    const struct {
        std::optional<std::string> clipboard;
        std::string log;
        std::optional<std::string> script;
    } cases[] = {
        {std::nullopt, "粘贴：剪贴板无文本", std::nullopt},
        {"", "粘贴：剪贴板无文本", std::nullopt},
        {"a\"b", "粘贴：剪贴板有内容", script_of("a\\\"b")},
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        EXPECT_EQ(qmk::paste_reply(c.clipboard), c.script);
        EXPECT_EQ(qmk::test::log_lines(), std::vector<std::string>{c.log});
    }
}

} // namespace
