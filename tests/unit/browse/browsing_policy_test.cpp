#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/navigation_policy.hpp"
#include "browse/page_load_log.hpp"
#include "browse/permission_policy.hpp"
#include "platform/url_host.hpp"
#include "support/fake_settings.hpp"

namespace {

using qmk::NavigationVerdict;
using qmk::test::log_lines;
using Lines = std::vector<std::string>;

// Records what a handler posts, and can play a loop that has already ended.
struct PostRecorder {
    std::vector<qmk::AppEvent> events;
    bool accepting = true;
    qmk::AppEventPoster poster() {
        return [this](qmk::AppEvent e) {
            events.push_back(std::move(e));
            return accepting;
        };
    }
};

class BrowsingPolicy : public ::testing::Test {
protected:
    void SetUp() override { qmk::test::clear_log(); }
    std::optional<qmk::WebOrigin> home_ = qmk::web_origin("https://www.orvane.cn/");

    // What the user's click in the site's own top-level document asks for.
    static qmk::NewWindowRequest clicked_on_site(std::string url) {
        return {std::move(url), true, "https://www.orvane.cn/list", "https://www.orvane.cn/list"};
    }
};

// The Linux view keeps the page for what its engine cannot show, with the filter's
// refusal line, and hands a mailto: address on only from the user's click on the site.
TEST_F(BrowsingPolicy, ViewNavigationRefusesWhatTheEngineCannotShowAndHandsOnMailLinks) {
    using qmk::ViewNavigation;
    const struct {
        std::string url;
        bool gesture_on_site;
        ViewNavigation action;
        const char* line; // nullptr: no line at all
    } cases[] = {
        {"https://www.orvane.cn/a", false, ViewNavigation::Proceed,
         "导航允许 https://www.orvane.cn/a"},
        {"about:blank", false, ViewNavigation::Proceed, "导航允许 about:blank"},
        {"data:text/html,x", false, ViewNavigation::Proceed, "导航允许 data:text/html,x"},
        {"blob:https://www.orvane.cn/1", false, ViewNavigation::Proceed,
         "导航允许 blob:https://www.orvane.cn/1"},
        {"mailto:buyer@orvane.cn", true, ViewNavigation::OpenMailProgram,
         "导航拒绝 mailto:buyer@orvane.cn"},
        {" MailTo:buyer@orvane.cn", true, ViewNavigation::OpenMailProgram,
         "导航拒绝 MailTo:buyer@orvane.cn"},
        {"mailto:buyer@orvane.cn", false, ViewNavigation::Refuse,
         "导航拒绝 mailto:buyer@orvane.cn"},
        {"ms-settings:privacy", true, ViewNavigation::Refuse, "导航拒绝 ms-settings:privacy"},
        {"tel:+861012345678", true, ViewNavigation::Refuse, "导航拒绝 tel:+861012345678"},
        {"ftp://host/x", true, ViewNavigation::Refuse, "导航拒绝 ftp://host/x"},
        {"javascript:alert(1)", true, ViewNavigation::Refuse, "导航拒绝 javascript:alert(1)"},
        {"FILE:///etc/passwd", true, ViewNavigation::Refuse, "导航拒绝 FILE:///etc/passwd"},
        {"httpx://evil/", true, ViewNavigation::Refuse, "导航拒绝 httpx://evil/"},
        {" \u3000", true, ViewNavigation::Proceed, nullptr},
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        EXPECT_EQ(qmk::view_navigation(c.url, c.gesture_on_site), c.action) << c.url;
        EXPECT_EQ(log_lines(), c.line ? Lines{c.line} : Lines{}) << c.url;
    }
}

TEST_F(BrowsingPolicy, FilterRefusesScriptAndFileAddressesInAnyCaseAndLogsThemAsReceived) {
    const struct {
        std::string url;
        NavigationVerdict verdict;
        const char* line; // nullptr: no line at all
    } cases[] = {
        {"  JavaScript:alert(1)", NavigationVerdict::Refused, "导航拒绝 JavaScript:alert(1)"},
        {"\t\u3000javascript:void(0)\u00a0", NavigationVerdict::Refused,
         "导航拒绝 javascript:void(0)"},
        {"VBScript:MsgBox(1)", NavigationVerdict::Refused, "导航拒绝 VBScript:MsgBox(1)"},
        {"FILE:///c:/x", NavigationVerdict::Refused, "导航拒绝 FILE:///c:/x"},
        {"file:x", NavigationVerdict::Refused, "导航拒绝 file:x"},
        {"data:text/html;base64,PGI+", NavigationVerdict::Allowed,
         "导航允许 data:text/html;base64,PGI+"},
        {"about:blank", NavigationVerdict::Allowed, "导航允许 about:blank"},
        {"blob:https://www.orvane.cn/1f2e", NavigationVerdict::Allowed,
         "导航允许 blob:https://www.orvane.cn/1f2e"},
        {"mailto:buyer@orvane.cn", NavigationVerdict::Allowed, "导航允许 mailto:buyer@orvane.cn"},
        {"http://127.0.0.1:8080/", NavigationVerdict::Allowed, "导航允许 http://127.0.0.1:8080/"},
        {" https://www.Orvane.cn/List ", NavigationVerdict::Allowed,
         "导航允许 https://www.Orvane.cn/List"},
        // Near misses: the colon belongs to the prefix, and only a prefix counts.
        {"javascript", NavigationVerdict::Allowed, "导航允许 javascript"},
        {"https://x/?javascript:1", NavigationVerdict::Allowed, "导航允许 https://x/?javascript:1"},
        {"filex:1", NavigationVerdict::Allowed, "导航允许 filex:1"},
        {"", NavigationVerdict::Allowed, nullptr},
        {" \t\r\n\u3000\u2028", NavigationVerdict::Allowed, nullptr},
        // The browser drops tab, CR and LF anywhere and C0 controls at both ends before it
        // reads the scheme; the log still shows what came in, made visible.
        {"java\tscript:alert(1)", NavigationVerdict::Refused, "导航拒绝 java\\tscript:alert(1)"},
        {"java\nscript:alert(1)", NavigationVerdict::Refused, "导航拒绝 java\\nscript:alert(1)"},
        {"j\ra\nv\ta\tSCRIPT:x", NavigationVerdict::Refused, "导航拒绝 j\\ra\\nv\\ta\\tSCRIPT:x"},
        {std::string("\0javascript:alert(1)", 20), NavigationVerdict::Refused,
         "导航拒绝 \\u0000javascript:alert(1)"},
        {"\x1f\x01 \u3000\x0bJavaScript:x\x01", NavigationVerdict::Refused,
         "导航拒绝 \\u001f\\u0001 \u3000\\u000bJavaScript:x\\u0001"},
        {"vb\tscript:MsgBox(1)", NavigationVerdict::Refused, "导航拒绝 vb\\tscript:MsgBox(1)"},
        {"fi\tle:///c:/x", NavigationVerdict::Refused, "导航拒绝 fi\\tle:///c:/x"},
        {"FI\r\nLE:x", NavigationVerdict::Refused, "导航拒绝 FI\\r\\nLE:x"},
        // What the browser keeps: a space or DEL inside or in front is no part of cleaning.
        {"java script:alert(1)", NavigationVerdict::Allowed, "导航允许 java script:alert(1)"},
        {"\x7fjavascript:alert(1)", NavigationVerdict::Allowed,
         "导航允许 \\u007fjavascript:alert(1)"},
        {"\x01\x02\x1f \t", NavigationVerdict::Allowed, nullptr},
        // A page cannot make its address read as a second line of the client's own.
        {"https://x/#\r\n[1] +0ms 导航拒绝 y", NavigationVerdict::Allowed,
         "导航允许 https://x/#\\r\\n[1] +0ms 导航拒绝 y"},
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        EXPECT_EQ(qmk::navigation_verdict(c.url), c.verdict) << c.url;
        EXPECT_EQ(qmk::should_cancel_navigation(c.url), c.verdict == NavigationVerdict::Refused)
            << c.url;
        const Lines expected = c.line ? Lines{c.line, c.line} : Lines{};
        EXPECT_EQ(log_lines(), expected) << c.url;
    }
}

TEST_F(BrowsingPolicy, ADocumentShownFromTextIsAllowedAndLoggedByItsHeadAndSize) {
    // WebView2 reports NavigateToString as a data: address carrying the whole page, which
    // the navigation and both page-load lines once wrote out in full at every start.
    std::string url = "data:text/html;charset=utf-8;base64,";
    url.append(4 * 1024 * 1024, 'Q');
    url.back() = 'Z';
    EXPECT_EQ(qmk::navigation_verdict(url), NavigationVerdict::Allowed);
    qmk::handle_page_load(qmk::PageLoadPhase::Started, url, {});
    qmk::handle_page_load(qmk::PageLoadPhase::Finished, url, {});
    const std::string shown = url.substr(0, 64) + "…（共 4194340 字节）";
    EXPECT_EQ(log_lines(), (Lines{"导航允许 " + shown, "页面开始 " + shown, "页面完成 " + shown}));
}

TEST_F(BrowsingPolicy, NewWindowGoesToTheMainViewOnlyForAllowedWebAddresses) {
    const struct {
        std::string url;
        const char* opened; // nullptr: nothing posted
        const char* line;   // nullptr: no line
    } cases[] = {
        {"https://www.orvane.cn/order/7", "https://www.orvane.cn/order/7",
         "导航允许 https://www.orvane.cn/order/7"},
        {"http://127.0.0.1:9/x", "http://127.0.0.1:9/x", "导航允许 http://127.0.0.1:9/x"},
        {"javascript:alert(1)", nullptr, "导航拒绝 javascript:alert(1)"},
        {"mailto:buyer@orvane.cn", nullptr, "导航允许 mailto:buyer@orvane.cn"},
        {"ftp://files.orvane.cn/a.zip", nullptr, "导航允许 ftp://files.orvane.cn/a.zip"},
        {"about:blank", nullptr, "导航允许 about:blank"},
        // The scheme is read as the browser reads it, and the main view gets the cleaned
        // address.
        {" https://www.orvane.cn/", "https://www.orvane.cn/", "导航允许 https://www.orvane.cn/"},
        {"HTTPS://www.Orvane.cn/A", "HTTPS://www.Orvane.cn/A", "导航允许 HTTPS://www.Orvane.cn/A"},
        {"Http://h/", "Http://h/", "导航允许 Http://h/"},
        {"ht\ttp://h/a\nb", "http://h/ab", "导航允许 ht\\ttp://h/a\\nb"},
        {std::string("\0\x1fhttps://h/\x01", 13), "https://h/",
         "导航允许 \\u0000\\u001fhttps://h/\\u0001"},
        // Schemes that only begin like a web one.
        {"httpx://h/", nullptr, "导航允许 httpx://h/"},
        {"http-evil:h", nullptr, "导航允许 http-evil:h"},
        {"https-x://h/", nullptr, "导航允许 https-x://h/"},
        {"http//h/", nullptr, "导航允许 http//h/"},
        {"http", nullptr, "导航允许 http"},
        {"java\tscript:alert(1)", nullptr, "导航拒绝 java\\tscript:alert(1)"},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        qmk::test::clear_log();
        PostRecorder rec;
        qmk::handle_new_window_request(clicked_on_site(c.url), home_, rec.poster());
        if (c.opened) {
            ASSERT_EQ(rec.events.size(), 1u) << c.url;
            const auto* open = std::get_if<qmk::OpenUrl>(&rec.events[0]);
            ASSERT_NE(open, nullptr) << c.url;
            EXPECT_EQ(open->url, c.opened);
        } else {
            EXPECT_TRUE(rec.events.empty()) << c.url;
        }
        EXPECT_EQ(log_lines(), c.line ? Lines{c.line} : Lines{}) << c.url;
    }
}

// Only the user, in the site's own top-level document, may put a page into the main view:
// a timer or load handler of any page, a framed page of another origin and a page that is
// not the site's are refused with their reason, before the filter is asked.
TEST_F(BrowsingPolicy, NewWindowNeedsTheUsersGestureInTheSitesTopDocument) {
    using V = qmk::NewWindowVerdict;
    const std::string site = "https://www.orvane.cn/list?p=2";
    const std::string evil = "https://evil.test/login";
    const std::optional<std::string> unnamed;
    const struct {
        bool gesture;
        std::optional<std::string> source;
        std::string top;
        V verdict;
    } cases[] = {
        {true, site, site, V::Allowed},
        // The same origin counts, whatever the path: a same-origin frame could reach the
        // top document's window.open anyway, and the engine may shorten the referrer.
        {true, "https://www.orvane.cn/", site, V::Allowed},
        {true, "https://WWW.orvane.cn:443/frame#x", site, V::Allowed},
        // A core that names no source leaves it to the gesture and the top document.
        {true, unnamed, site, V::Allowed},
        {true, unnamed, "https://buy.www.orvane.cn/", V::Allowed},
        // The reported attack: a framed page's timer, and the site's own timer as well.
        {false, "https://ads.test/frame", site, V::NoUserGesture},
        {false, site, site, V::NoUserGesture},
        {false, unnamed, site, V::NoUserGesture},
        // A click inside a framed page of another origin, a subdomain's and a plain-http
        // one included: the frame is not the top document.
        {true, "https://ads.test/frame", site, V::FromOtherOrigin},
        {true, "https://cdn.www.orvane.cn/f", site, V::FromOtherOrigin},
        {true, "http://www.orvane.cn/f", site, V::FromOtherOrigin},
        {true, "https://www.orvane.cn:8443/f", site, V::FromOtherOrigin},
        // A source the core should have named and did not, or one without a web origin
        // (about:blank, data:, a sandboxed document): nothing proves it is the top one.
        {true, "", site, V::FromOtherOrigin},
        {true, "about:blank", site, V::FromOtherOrigin},
        {true, "data:text/html,<p>x", site, V::FromOtherOrigin},
        // The top-level document is not the site's: the user has left it, or the client's
        // own page is shown.
        {true, evil, evil, V::NotSitePage},
        {true, unnamed, "http://www.orvane.cn/", V::NotSitePage},
        {true, "about:blank", "about:blank", V::NotSitePage},
        {true, unnamed, "", V::NotSitePage},
    };
    for (const auto& c : cases) {
        const qmk::NewWindowRequest r{evil, c.gesture, c.source, c.top};
        const std::string what = c.source.value_or("(none)") + " in " + c.top;
        EXPECT_EQ(qmk::new_window_verdict(r, home_), c.verdict) << what;

        qmk::test::clear_log();
        PostRecorder rec;
        qmk::handle_new_window_request(r, home_, rec.poster());
        EXPECT_EQ(rec.events.size(), c.verdict == V::Allowed ? 1u : 0u) << what;
        const char* reason = c.verdict == V::NoUserGesture ? "（无用户操作） "
                             : c.verdict == V::NotSitePage ? "（非站点页面） "
                                                           : "（来自框架） ";
        const std::string line = c.verdict == V::Allowed
                                     ? "导航允许 " + evil
                                     : "新窗口拒绝" + std::string(reason) + evil;
        EXPECT_EQ(log_lines(), Lines{line}) << what;
    }
}

// A refused request is logged as the other lines show an address: as received, with outer
// white space trimmed and anything that could forge a line made visible.
TEST_F(BrowsingPolicy, NewWindowRefusalShowsTheAddressAsTheFilterDoes) {
    qmk::NewWindowRequest r = clicked_on_site(" https://x.test/#\r\n[1] +0ms 导航允许 y\u3000");
    r.user_initiated = false;
    qmk::handle_new_window_request(r, home_, PostRecorder{}.poster());
    EXPECT_EQ(log_lines(),
              Lines{"新窗口拒绝（无用户操作） https://x.test/#\\r\\n[1] +0ms 导航允许 y"});
    // No home origin (an address file naming no web address): no page is the site's.
    qmk::test::clear_log();
    EXPECT_EQ(qmk::new_window_verdict(clicked_on_site("https://www.orvane.cn/"), std::nullopt),
              qmk::NewWindowVerdict::NotSitePage);
}

TEST_F(BrowsingPolicy, NewWindowSurvivesAnEndedLoopAndAMissingPoster) {
    PostRecorder rec;
    rec.accepting = false;
    qmk::handle_new_window_request(clicked_on_site("https://www.orvane.cn/"), home_, rec.poster());
    EXPECT_EQ(rec.events.size(), 1u);
    qmk::handle_new_window_request(clicked_on_site("https://www.orvane.cn/"), home_,
                                   qmk::AppEventPoster{});
    EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(BrowsingPolicy, ClipboardReadIsGrantedToTheSiteOnlyAndNothingElseIsAnswered) {
    using K = qmk::PermissionKind;
    using A = qmk::PermissionAnswer;
    const struct {
        K kind;
        const char* origin;
        A answer;
    } cases[] = {
        {K::ClipboardRead, "https://www.orvane.cn", A::Allow},
        {K::ClipboardRead, "https://www.orvane.cn/list?x=1", A::Allow},
        {K::ClipboardRead, "https://buy.www.orvane.cn/", A::Allow},
        {K::ClipboardRead, "https://evil.example/", A::NoAnswer},
        {K::ClipboardRead, "https://www.orvane.cn.evil.example/", A::NoAnswer},
        {K::ClipboardRead, "https://orvane.cn/", A::NoAnswer}, // parent of the home host
        {K::ClipboardRead, "about:blank", A::NoAnswer},
        {K::ClipboardRead, "", A::NoAnswer},
        {K::Camera, "https://www.orvane.cn/", A::NoAnswer},
        {K::Microphone, "https://www.orvane.cn/", A::NoAnswer},
        {K::Geolocation, "https://www.orvane.cn/", A::NoAnswer},
        {K::Notifications, "https://www.orvane.cn/", A::NoAnswer},
        {K::Unknown, "https://www.orvane.cn/", A::NoAnswer},
        {K::FileReadWrite, "https://www.orvane.cn/", A::NoAnswer},
        {static_cast<K>(99), "https://www.orvane.cn/", A::NoAnswer}, // newer runtime's kind
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmk::handle_permission_request(c.kind, c.origin, home_), c.answer)
            << static_cast<int>(c.kind) << " " << c.origin;
    }
    EXPECT_EQ(static_cast<int>(K::ClipboardRead), 6); // WebView2's number for it
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(BrowsingPolicy, ClipboardReadFollowsAConfiguredHomeAddress) {
    home_ = qmk::web_origin("http://127.0.0.1:8080/portal/");
    EXPECT_EQ(qmk::handle_permission_request(qmk::PermissionKind::ClipboardRead,
                                             "http://127.0.0.1:8080", home_),
              qmk::PermissionAnswer::Allow);
    EXPECT_EQ(qmk::handle_permission_request(qmk::PermissionKind::ClipboardRead,
                                             "https://www.orvane.cn/", home_),
              qmk::PermissionAnswer::NoAnswer);
}

TEST_F(BrowsingPolicy, EveryLoadLogsBothPhasesAndEveryFinishedLoadPostsPageLoaded) {
    PostRecorder rec;
    const auto post = rec.poster();
    using P = qmk::PageLoadPhase;
    qmk::handle_page_load(P::Started, "about:blank", post);
    qmk::handle_page_load(P::Finished, "about:blank", post);
    qmk::handle_page_load(P::Started, "https://www.orvane.cn/", post);
    qmk::handle_page_load(P::Finished, "https://www.orvane.cn/", post);
    qmk::handle_page_load(P::Started, "", post);
    // The address is the page's: it cannot end the line and start one of the client's own.
    qmk::handle_page_load(P::Started, "https://h/#\n[1] +0ms 页面完成 x\u2028", post);
    rec.accepting = false; // the loop has ended: still logged, nothing else happens
    qmk::handle_page_load(P::Finished, "", post);
    EXPECT_EQ(
        log_lines(),
        (Lines{"页面开始 about:blank", "页面完成 about:blank", "页面开始 https://www.orvane.cn/",
               "页面完成 https://www.orvane.cn/", "页面开始 (空)",
               "页面开始 https://h/#\\n[1] +0ms 页面完成 x\\u2028", "页面完成 (空)"}));
    ASSERT_EQ(rec.events.size(), 3u);
    for (const auto& e : rec.events) {
        EXPECT_TRUE(std::holds_alternative<qmk::PageLoaded>(e));
    }
}

} // namespace
