#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "content/page_message.hpp"
#include "platform/url_host.hpp"
#include "support/fake_settings.hpp"

namespace {

enum class Posted { nothing, retry, paste };

const char* name_of(Posted p) {
    return p == Posted::retry ? "Retry" : p == Posted::paste ? "Paste" : "nothing";
}

class PageMessage : public ::testing::Test {
protected:
    void SetUp() override {
        qmk::test::clear_log();
        home_ = qmk::web_origin("https://buy.orvane.cn/portal/index.html");
    }

    // Every posted event, in order; the handler must post at most one.
    std::vector<Posted> deliver(std::string_view message, std::string_view sender,
                                bool own_page_current = true) {
        std::vector<Posted> posted;
        qmk::handle_page_message(message, sender, own_page_current, home_, [&](qmk::AppEvent e) {
            if (std::holds_alternative<qmk::Retry>(e)) {
                posted.push_back(Posted::retry);
            } else if (std::holds_alternative<qmk::Paste>(e)) {
                posted.push_back(Posted::paste);
            } else {
                ADD_FAILURE() << "unexpected event " << e.index();
            }
            return true;
        });
        return posted;
    }

    std::optional<qmk::WebOrigin> home_;

    Posted single(std::string_view message, std::string_view sender, bool own_page_current = true) {
        const auto posted = deliver(message, sender, own_page_current);
        EXPECT_LE(posted.size(), 1u) << message;
        return posted.empty() ? Posted::nothing : posted.front();
    }
};

TEST_F(PageMessage, RecognisesTheQuotedWordsOnly) {
    const struct {
        std::string_view message;
        Posted expected;
    } cases[] = {
        {R"({"action":"retry"})", Posted::retry},
        {R"({"action":"paste"})", Posted::paste},
        {R"({"action":"paste","then":"retry"})", Posted::retry}, // both words: a retry
        {R"({"action":"retry","then":"paste"})", Posted::retry},
        {R"({"action":"RETRY"})", Posted::nothing},
        {R"({"action":"Paste"})", Posted::nothing},
        {R"({action:retry})", Posted::nothing},
        {R"({'action':'paste'})", Posted::nothing},
        {R"({ "action" :   "retry"   })", Posted::retry},
        {R"(  "paste"  )", Posted::paste},
        {R"({"action":" retry "})", Posted::nothing}, // spaces inside the quotes
        {R"({"note":"retrying"})", Posted::nothing},
        {R"("retry)", Posted::nothing},
        {"", Posted::nothing},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(name_of(single(c.message, "about:blank")), name_of(c.expected)) << c.message;
    }
}

// Built-in pages count only while the client's page loaded from text is current: any
// blank page has their address. Site pages need the home's scheme and port as well.
TEST_F(PageMessage, HonoursRequestsOnlyFromTheShownBuiltInPageAndTheSite) {
    const struct {
        std::string_view sender;
        bool while_own_page; // honoured while the client's page is current
        bool otherwise;      // honoured after another navigation started
    } cases[] = {
        {"about:blank", true, false},
        {"ABOUT:BLANK", true, false},
        {"data:text/html;charset=utf-8;base64,PGh0bWw+", true, false},
        {"https://buy.orvane.cn/orders?id=7", true, true},
        {"HTTPS://BUY.ORVANE.CN/", true, true},
        {"https://cdn.buy.orvane.cn/x", true, true},
        {"https://buy.orvane.cn:443/", true, true},
        {"http://buy.orvane.cn/", false, false}, // plain http: anyone on the path
        {"https://buy.orvane.cn:8443/", false, false},
        {"http://buy.orvane.cn:443/", false, false},
        {"https://orvane.cn/", false, false}, // the parent domain is not the site
        {"https://evil.example/", false, false},
        {"https://buy.orvane.cn.evil.example/", false, false},
        {"https://evilbuy.orvane.cn/", false, false},
        {"https://buy.orvane.cn@evil.example/", false, false},
        {"blob:https://buy.orvane.cn/3f1c", false, false},
        {"file:///C:/Users/x/page.html", false, false},
        {"javascript:alert(1)", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        for (const bool own_page : {true, false}) {
            for (const auto& [message, event] :
                 {std::pair{R"({"action":"retry"})", Posted::retry},
                  std::pair{R"({"action":"paste"})", Posted::paste}}) {
                qmk::test::clear_log();
                const bool honoured = own_page ? c.while_own_page : c.otherwise;
                EXPECT_STREQ(name_of(single(message, c.sender, own_page)),
                             name_of(honoured ? event : Posted::nothing))
                    << message << " from " << c.sender << (own_page ? " (own page)" : "");
                // Refused or not, the message is logged.
                EXPECT_EQ(qmk::test::log_lines(),
                          std::vector<std::string>{std::string("页面消息 ") + message});
            }
        }
    }
}

// The home address file may spell the host in any form; the sender comes as the core
// reports it.
TEST_F(PageMessage, TrustsTheSiteWhateverFormTheHomeAddressIsWrittenIn) {
    const struct {
        const char* home;
        const char* sender;
    } cases[] = {
        {"https://例子.example/采购/", "https://xn--fsqu00a.example/%E9%87%87%E8%B4%AD/"},
        {"https://0x0a.1.2.3/", "https://10.1.2.3/"},
        {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
        {"https://BUY.Orvane.CN./", "https://buy.orvane.cn/"},
    };
    for (const auto& c : cases) {
        home_ = qmk::web_origin(c.home);
        EXPECT_TRUE(qmk::is_trusted_page(c.sender, false, home_)) << c.sender << " with " << c.home;
        EXPECT_STREQ(name_of(single(R"({"action":"paste"})", c.sender, false)), "Paste");
    }
}

TEST_F(PageMessage, LogsTheFirst120Characters) {
    std::string ascii(500, 'x');
    ascii.replace(0, 19, R"({"action":"paste"})");
    std::string wide;
    for (int i = 0; i < 500; ++i) {
        wide += i % 2 ? "页" : "😀"; // 3- and 4-byte characters: counted, not cut by bytes
    }
    std::string expected_wide;
    for (int i = 0; i < 120; ++i) {
        expected_wide += i % 2 ? "页" : "😀";
    }
    const struct {
        std::string message;
        std::string logged;
    } cases[] = {
        {ascii, ascii.substr(0, 120)},
        {wide, expected_wide},
        {std::string(120, 'y'), std::string(120, 'y')},
        {"short", "short"},
        {"", ""},
        // A page cannot write a line that looks like the client's own.
        {"x\r\n[1700000000] +9ms 检测到断网，切换离线提示页",
         "x\\r\\n[1700000000] +9ms 检测到断网，切换离线提示页"},
        {std::string("a\0b\x1b\u2028", 7), "a\\u0000b\\u001b\\u2028"},
        {std::string(119, 'z') + "\n" + std::string(50, 'z'),
         std::string(119, 'z') + "\\n"}, // 120 before escaping
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        deliver(c.message, "about:blank");
        EXPECT_EQ(qmk::test::log_lines(), std::vector<std::string>{"页面消息 " + c.logged});
    }
}

} // namespace
