#include "platform/url_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::string_view WEB_ORIGINS_TSV =
#include "web_origins_tsv.inc"
    ;

struct Row {
    std::string url;
    std::string host; // "-": not a valid address
    std::string port;
    bool refused = false; // valid to the parser, deliberately given no origin here
};

std::vector<std::string> split(std::string_view line, char sep) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(sep, start);
        fields.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

std::vector<Row> table() {
    std::vector<Row> rows;
    for (const auto& line : split(WEB_ORIGINS_TSV, '\n')) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const auto f = split(line, '\t');
        EXPECT_EQ(f.size(), 4u) << line;
        if (f.size() == 4) {
            rows.push_back({f[0], f[1], f[2], f[3] == "refused"});
        }
    }
    return rows;
}

// The committed table's host and port come from an independent WHATWG parser (a separate
// test re-checks them against it), so a disagreement here is ours.
TEST(WebOrigin, AgreesWithTheWhatwgParserOnTheCommittedTable) {
    const auto rows = table();
    ASSERT_GT(rows.size(), 90u);
    for (const auto& row : rows) {
        const auto origin = qmk::web_origin(row.url);
        if (row.host == "-" || row.refused) {
            EXPECT_FALSE(origin.has_value()) << row.url << " gave " << origin->host;
            continue;
        }
        ASSERT_TRUE(origin.has_value()) << row.url;
        EXPECT_EQ(origin->host, row.host) << row.url;
        EXPECT_EQ(std::to_string(origin->port), row.port) << row.url;
        EXPECT_EQ(origin->scheme,
                  row.url.substr(0, row.url.find(':')).size() == 5 ? "https" : "http")
            << row.url;
    }
}

// Control characters are cleaned as the browser cleans them, before anything is decided;
// other schemes, however close their spelling, have no web origin.
TEST(WebOrigin, CleansTheAddressAndKnowsOnlyWebSchemes) {
    const struct {
        std::string url;
        const char* scheme; // nullptr: no origin
        std::string host;
        int port;
    } cases[] = {
        {"  https://www.orvane.cn/ \x01", "https", "www.orvane.cn", 443},
        {std::string("\0\x1f https://a.cn", 15), "https", "a.cn", 443},
        {"ht\ttps://orva\nne.cn:8\r443/", "https", "orvane.cn", 8443},
        {"HtTp://A.cn/", "http", "a.cn", 80},
        {"https://a.cn:443\t/", "https", "a.cn", 443},
        {"https://a\x7f.cn/", nullptr, "", 0},
        {"https://a\x01.cn/", nullptr, "", 0},
        {"httpx://a.cn/", nullptr, "", 0},
        {"http-evil:a.cn", nullptr, "", 0},
        {"ftp://a.cn/", nullptr, "", 0},
        {"about:blank", nullptr, "", 0},
        {"data:text/html;base64,AAAA", nullptr, "", 0},
        {"blob:https://a.cn/3f1c", nullptr, "", 0},
        {"javascript:alert(1)", nullptr, "", 0},
        {"//a.cn/", nullptr, "", 0},
        {"a.cn", nullptr, "", 0},
        {"", nullptr, "", 0},
        {"https://" + std::string(1000, 'a') + ".cn/", "https", std::string(1000, 'a') + ".cn",
         443},
        {"https://" + std::string(1025, 'a') + "/", nullptr, "", 0},
    };
    for (const auto& c : cases) {
        const auto origin = qmk::web_origin(c.url);
        if (!c.scheme) {
            EXPECT_FALSE(origin.has_value()) << c.url;
            continue;
        }
        ASSERT_TRUE(origin.has_value()) << c.url;
        EXPECT_EQ(*origin, (qmk::WebOrigin{c.scheme, c.host, static_cast<std::uint16_t>(c.port)}))
            << c.url;
    }
}

} // namespace
