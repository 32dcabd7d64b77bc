#include "settings/log_line.hpp"

#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct LineCase {
    std::uint64_t seconds;
    std::uint64_t elapsed_ms;
    std::string message;
    std::string expected;
};

TEST(LogLine, StampMessageAndSingleLineFeed) {
    const LineCase cases[] = {
        {1700000000, 0,
         "========== 新启动 ==========", "[1700000000] +0ms ========== 新启动 ==========\n"},
        {0, 0, "", "[0] +0ms \n"},
        {1700000123, 987654, "x", "[1700000123] +987654ms x\n"},
        // A multi-line message keeps its own breaks; only the first physical line is stamped.
        {5, 12, "导航失败\r\n第二行\n第三行", "[5] +12ms 导航失败\r\n第二行\n第三行\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::format_log_line(c.seconds, c.elapsed_ms, c.message), c.expected);
    }
}

TEST(LogLine, SecondsAreUtcWholeSecondsSince1970) {
    constexpr std::uint64_t EPOCH_1970 = 116444736000000000ULL;
    const struct {
        std::uint64_t filetime;
        std::uint64_t seconds;
    } cases[] = {
        {0, 0},
        {EPOCH_1970 - 1, 0},
        {EPOCH_1970, 0},
        {EPOCH_1970 + 9999999, 0},
        {EPOCH_1970 + 10000000, 1},
        // 2024-02-29 12:34:56.789 UTC
        {EPOCH_1970 + 1709210096ULL * 10000000 + 7890000, 1709210096},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::unix_seconds_from_filetime(c.filetime), c.seconds) << c.filetime;
    }
}

TEST(LogEpoch, FirstMarkIsZeroAndLaterMarksKeepIt) {
    qmk::LogEpoch epoch;
    const auto t0 = qmk::LogEpoch::Clock::time_point{} + 1000h;
    EXPECT_EQ(epoch.elapsed_ms(t0), 0u) << "no epoch yet";
    epoch.mark(t0);
    EXPECT_EQ(epoch.elapsed_ms(t0), 0u);
    EXPECT_EQ(epoch.elapsed_ms(t0 + 999us), 0u) << "truncated, not rounded";
    epoch.mark(t0 + 5s);
    EXPECT_EQ(epoch.elapsed_ms(t0 + 1500ms), 1500u);
    EXPECT_EQ(epoch.elapsed_ms(t0 - 1ms), 0u) << "a reading before the epoch";
}

TEST(LogEpoch, ConcurrentFirstMarksSettleOnOneInstant) {
    qmk::LogEpoch epoch;
    const auto base = qmk::LogEpoch::Clock::time_point{} + 1h;
    std::vector<std::thread> threads;
    std::vector<std::uint64_t> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            epoch.mark(base + std::chrono::seconds(i));
            seen[i] = epoch.elapsed_ms(base + 100s);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (auto s : seen) {
        EXPECT_EQ(s, seen[0]);
    }
    EXPECT_GE(seen[0], 93000u);
    EXPECT_LE(seen[0], 100000u);
}

} // namespace

namespace {

// Reads an escaped text back: each escape stands for exactly one character, so a reader of the
// log can always tell what the page sent.
std::string unescape(const std::string& shown) {
    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\' || i + 1 == shown.size()) {
            out += shown[i];
            continue;
        }
        const char e = shown[++i];
        if (e == 'u' && i + 4 < shown.size()) {
            // Only controls and format characters of the BMP are escaped.
            const auto c = static_cast<char16_t>(std::stoul(shown.substr(i + 1, 4), nullptr, 16));
            i += 4;
            out += qmk::utf16_to_utf8(std::u16string(1, c));
        } else {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
    }
    return out;
}

TEST(LogLine, OutsideTextCannotStartOrDisguiseALine) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text 报价单 😀", "plain text 报价单 😀"},
        {"a\nb", "a\\nb"},
        // A backslash is doubled, so a page's literal "\n" cannot pass for an escaped break
        // and every escape reads back to exactly one text.
        {"a\\nb", "a\\\\nb"},
        {"\\u202e", "\\\\u202e"},
        {"C:\\Users\\u\\a.txt", "C:\\\\Users\\\\u\\\\a.txt"},
        {"\\\n", "\\\\\\n"},
        {"a\r\n[1700000000] +5ms 检测到断网，切换离线提示页",
         "a\\r\\n[1700000000] +5ms 检测到断网，切换离线提示页"},
        {"\t", "\\t"},
        {std::string("\0", 1), "\\u0000"},
        {"\x01\x1b[2J\x1f", "\\u0001\\u001b[2J\\u001f"},
        {"\x7f", "\\u007f"},
        {"\u0085\u009f", "\\u0085\\u009f"}, // C1 controls, NEL among them
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        // Direction controls would make the rest of the line read backwards.
        {"x\u202ey\u202a\u202b\u202c\u202d", "x\\u202ey\\u202a\\u202b\\u202c\\u202d"},
        {"\u2066\u2067\u2068\u2069\u200e\u200f\u061c",
         "\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f\\u061c"},
        // Neighbours of the escaped ranges stay.
        {"\u00a0\u2027\u202f\u2065\u206a\u200d", "\u00a0\u2027\u202f\u2065\u206a\u200d"},
        {"bad \xff\xc0\xaf end", "bad \uFFFD\uFFFD\uFFFD end"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::escape_log_text(c.text), c.shown) << c.text;
        const std::string line = qmk::format_log_line(1, 2, qmk::escape_log_text(c.text));
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.text;
        EXPECT_EQ(line.find('\r'), std::string::npos) << c.text;
        EXPECT_EQ(unescape(qmk::escape_log_text(c.text)), qmk::sanitize_utf8(c.text)) << c.text;
    }
}

TEST(LogLine, DataAddressesKeepTheirHeadAndLength) {
    const std::string head = "data:text/html;charset=utf-8;base64,"; // 36 characters
    const std::string page = head + std::string(50000, 'Q');
    const struct {
        const char* name;
        std::string url;
        std::string expected;
    } cases[] = {
        {"a built-in page: 64 characters and its size", page,
         head + std::string(28, 'Q') + "…（共 50036 字节）"},
        {"scheme in capitals", "DATA:" + std::string(100, 'x'),
         "DATA:" + std::string(59, 'x') + "…（共 105 字节）"},
        {"a short data: address stays whole", "data:,Hello", "data:,Hello"},
        {"exactly the limit stays whole", "data:" + std::string(59, 'x'),
         "data:" + std::string(59, 'x')},
        // Only data: addresses carry whole documents; a long web address is the site's own.
        {"a long web address stays whole", "https://h/" + std::string(3000, 'a'),
         "https://h/" + std::string(3000, 'a')},
        {"cut between characters, not inside one", "data:" + std::string(58, 'x') + "采购采购",
         "data:" + std::string(58, 'x') + "采…（共 75 字节）"},
        {"what is kept is still escaped", "data:\n" + std::string(100, 'x'),
         "data:\\n" + std::string(58, 'x') + "…（共 106 字节）"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::log_address(c.url), c.expected) << c.name;
    }
}

} // namespace
