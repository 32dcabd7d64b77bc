// The web view against the stand-in runtime, installed beside this executable and found by
// the discovery: creation order and configuration, the six handler adapters, window following,
// release, and every creation failure ending in an error value.
#include "platform/win32/webview2/web_view_win.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/guarded.hpp"
#include "platform/win32/event_loop_win.hpp"
#include "platform/win32/wide.hpp"
#include "standin_fixture.hpp"
#include "support/recording_handler.hpp"

namespace {

using qmk::WebViewEvents;
using qmk::test::JournalLine;
using qmk::win::EventLoop;
using qmk::wv2::WebView;
using qmk::wv2::WebViewConfig;

#define QMK_FEATURES "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
const char* const kFeatures = QMK_FEATURES;
// What the runtime gets: the arguments given, then the settings' autoplay rule.
const char* const kArgs = QMK_FEATURES " --autoplay-policy=no-user-gesture-required";
#undef QMK_FEATURES

WebViewConfig config(const std::filesystem::path& dir) {
    WebViewConfig c;
    c.data_dir = qmk::win::from_wide((dir / "OrvaneClient").wstring());
    c.browser_arguments = std::wstring(kFeatures, kFeatures + std::strlen(kFeatures));
    c.language = L"zh-CN";
    c.document_scripts = {"/*channel*/", "/*overlay*/", "/*menu*/"};
    c.initial_html = "<p>加载中</p>";
    return c;
}

struct Recorded {
    std::vector<std::string> calls;
    std::vector<std::string> log;
    bool allow_navigation = true;
    bool allow_permission = false;
    std::optional<std::string> download_answer;
};

WebViewEvents recording(Recorded& r) {
    WebViewEvents e;
    e.navigation_starting = [&r](const std::string& url, bool, const std::string&) {
        r.calls.push_back("navigation " + url);
        return r.allow_navigation && url.rfind("javascript:", 0) != 0;
    };
    e.new_window_requested = [&r](const qmk::NewWindowRequest& q) {
        r.calls.push_back("new_window " + q.url +
                          (q.user_initiated ? " by the user" : " by a script") + " from " +
                          q.source.value_or("(unnamed)") + " in " + q.top_document);
    };
    e.permission_requested = [&r](qmk::PermissionKind kind, const std::string& url) {
        r.calls.push_back("permission " + std::to_string(static_cast<int>(kind)) + " " + url);
        return r.allow_permission;
    };
    e.page_load = [&r](bool finished, const std::string& source) {
        r.calls.push_back(std::string(finished ? "finished " : "started ") + source);
    };
    e.web_message = [&r](const std::string& text, const std::string& sender, bool own_page) {
        r.calls.push_back("message " + text + " from " + sender + (own_page ? " own" : ""));
    };
    e.process_failed = [&r](qmk::ProcessFailureKind kind) {
        r.calls.push_back("failed " + std::to_string(static_cast<int>(kind)));
    };
    e.log = [&r](const std::string& line) { r.log.push_back(line); };
    return e;
}

class WebViewTest : public qmk::test::StandinFixture {
protected:
    std::unique_ptr<WebView> create(WebViewEvents events) {
        auto made = WebView::create(window_, config(dir_), std::move(events));
        EXPECT_TRUE(made.is_ok()) << (made.is_ok() ? "" : made.message());
        return made.is_ok() ? std::move(made.value()) : nullptr;
    }
    std::unique_ptr<WebView> create(Recorded& r) { return create(recording(r)); }

    bool recorded(const Recorded& r, const std::string& call) {
        return qmk::test::pump_for(
            [&] { return std::find(r.calls.begin(), r.calls.end(), call) != r.calls.end(); });
    }
};

TEST_F(WebViewTest, CreationConfiguresEverythingInOrderBeforeTheFirstDocument) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    const auto lines = journal();
    // The environment: exact arguments, language, declared interface version, STA, and the
    // background variable already set.
    const long env = find({"call", "CreateWebViewEnvironmentWithOptionsInternal"});
    ASSERT_GE(env, 0);
    const JournalLine& e = lines[env];
    EXPECT_EQ(e[3], "check=1 type=0");
    EXPECT_EQ(e[5], "apartment=STA");
    EXPECT_EQ(e[6], std::string("args=") + kArgs);
    EXPECT_EQ(e[7], "language=zh-CN");
    EXPECT_EQ(e[8], "target=138.0.3351.48");
    EXPECT_GE(find({"note", "WEBVIEW2_DEFAULT_BACKGROUND_COLOR", "FFF7FAFD"}), 0);

    const std::vector<std::vector<std::string>> order = {
        {"call", "CreateCoreWebView2Controller"},
        {"setting", "IsStatusBarEnabled", "0"},
        {"setting", "AreDefaultContextMenusEnabled", "1"},
        {"setting", "IsZoomControlEnabled", "1"},
        {"setting", "IsPinchZoomEnabled", "1"},
        {"setting", "AreDevToolsEnabled", "0"},
        {"setting", "IsScriptEnabled", "1"},
        {"setting", "IsGeneralAutofillEnabled", "1"},
        {"setting", "IsSwipeNavigationEnabled", "0"},
        {"setting", "IsNonClientRegionSupportEnabled", "0"},
        {"setting", "DefaultBackgroundColor", "FFF7FAFD"},
        {"call", "add_WebMessageReceived"},
        {"call", "add_NavigationStarting"},
        {"call", "add_NewWindowRequested"},
        {"call", "add_PermissionRequested"},
        {"call", "add_ContentLoading"},
        {"call", "add_NavigationCompleted"},
        {"call", "add_DownloadStarting"},
        {"script", "1", "11", "/*channel*/"},
        {"script", "2", "11", "/*overlay*/"},
        {"script", "3", "8", "/*menu*/"},
        {"call", "NavigateToString"},
        {"call", "put_IsVisible", "1"},
        {"call", "MoveFocus", "0"},
    };
    long at = env;
    for (const auto& step : order) {
        const long next = find(step, at + 1);
        EXPECT_GT(next, at) << step[0] << " " << step[1];
        if (next > at) {
            at = next;
        }
    }
    // Accelerator keys stay at the runtime's default; nothing else is touched.
    EXPECT_EQ(find({"setting", "AreBrowserAcceleratorKeysEnabled"}), -1);
    EXPECT_EQ(find({"unused"}), -1);
}

// Non-client regions are off both ways: set off where the interface exists, and simply
// absent on a runtime from before it.
TEST_F(WebViewTest, RuntimeWithoutTheNonClientSettingIsAccepted) {
    set_mode(L"lack_settings9");
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    EXPECT_EQ(find({"setting", "IsNonClientRegionSupportEnabled"}), -1);
    EXPECT_GE(find({"setting", "IsSwipeNavigationEnabled", "0"}), 0);
    EXPECT_GE(find({"call", "NavigateToString"}), 0);
}

TEST_F(WebViewTest, FirstDocumentRunsThroughTheNavigationEventsInOrder) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    ASSERT_TRUE(recorded(r, "finished about:blank"));
    ASSERT_EQ(r.calls.size(), 3u);
    // A document handed over as text is reported as a data address of its UTF-8 bytes, and
    // the committed document is about:blank.
    EXPECT_EQ(r.calls[0],
              "navigation data:text/html;charset=utf-8;base64,PHA+5Yqg6L295LitPC9wPg==");
    EXPECT_EQ(r.calls[1], "started about:blank");
    EXPECT_EQ(r.calls[2], "finished about:blank");
}

TEST_F(WebViewTest, RefusedNavigationIsCancelledAndStillCompletes) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    ASSERT_TRUE(recorded(r, "finished about:blank"));
    r.calls.clear();
    ASSERT_TRUE(view->navigate("javascript:alert(1)").is_ok());
    ASSERT_TRUE(wait_for({"event", "NavigationCompleted"}));
    ASSERT_TRUE(recorded(r, "finished about:blank"));
    EXPECT_GE(find({"event", "NavigationStarting", "javascript:alert(1)", "cancel=1"}), 0);
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "started about:blank"), 0);
}

// What the runtime says about who asked for a window reaches the body as it is; what it
// cannot say is never turned into a gesture or a source it did not give.
TEST_F(WebViewTest, NewWindowRequestsCarryTheGestureAndTheSourceFrame) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    const struct {
        const char* command;
        const char* call;
    } cases[] = {
        {"new_window\thttps://a.test/\tuser=0\tsource=https://ads.test/f",
         "new_window https://a.test/ by a script from https://ads.test/f in about:blank"},
        {"new_window\thttps://b.test/\tuser=1\tsource=https://ads.test/f",
         "new_window https://b.test/ by the user from https://ads.test/f in about:blank"},
        // A runtime from before the source frame was reported.
        {"new_window\thttps://c.test/\tsource=none",
         "new_window https://c.test/ by the user from (unnamed) in about:blank"},
        // Calls the runtime refuses: no gesture, and a source that proves nothing.
        {"fail\tget_IsUserInitiated\nnew_window\thttps://d.test/",
         "new_window https://d.test/ by a script from about:blank in about:blank"},
        {"fail\tget_OriginalSourceFrameInfo\nnew_window\thttps://e.test/",
         "new_window https://e.test/ by a script from  in about:blank"},
    };
    for (const auto& c : cases) {
        command(c.command);
        EXPECT_TRUE(recorded(r, c.call)) << c.command;
    }
    EXPECT_NE(
        std::find_if(r.log.begin(), r.log.end(),
                     [](const std::string& l) { return l.starts_with("get_IsUserInitiated"); }),
        r.log.end());
}

TEST_F(WebViewTest, EventsReachTheBodiesAsPlainValues) {
    Recorded r;
    r.allow_permission = true;
    auto view = create(r);
    ASSERT_TRUE(view);
    command("new_window\thttps://example.test/a");
    command("message\tabout:blank\t{\"action\":\"retry\"}");
    command("json_message\tabout:blank\t{\"action\":\"paste\"}");
    command("permission\t6\thttps://home.test/p");
    ASSERT_TRUE(wait_for({"event", "PermissionRequested"}));
    EXPECT_TRUE(recorded(r, "new_window https://example.test/a by the user from about:blank in "
                            "about:blank"));
    EXPECT_GE(find({"event", "NewWindowRequested", "https://example.test/a", "handled=1",
                    "new_window=0"}),
              0);
    EXPECT_TRUE(recorded(r, "message {\"action\":\"retry\"} from about:blank own"));
    // A message that is not text never reaches the body.
    for (const auto& c : r.calls) {
        EXPECT_EQ(c.find("paste"), std::string::npos) << c;
    }
    EXPECT_TRUE(recorded(r, "permission 6 https://home.test/p"));
    EXPECT_GE(find({"event", "PermissionRequested", "6", "https://home.test/p", "state=1"}), 0);
}

// The client's own page is about:blank, and so is a blank page anything else opens: only
// the order of the core's events tells them apart. The runtime raises NavigationStarting
// for the text document itself (with a data: address), which must not end its time.
TEST_F(WebViewTest, OwnPageCountsFromTheTextUntilTheNextNavigationStarts) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    ASSERT_TRUE(recorded(r, "finished about:blank"));
    const auto message_from_blank = [&](const char* text) {
        command(std::string("message\tabout:blank\t") + text);
    };
    const auto doc = [&] { return view->current_document(); };
    EXPECT_EQ(doc().source, "about:blank");
    EXPECT_TRUE(doc().own_page);
    message_from_blank("loading");
    EXPECT_TRUE(recorded(r, "message loading from about:blank own"));

    // A cancelled navigation leaves the page where it was.
    ASSERT_TRUE(view->navigate("javascript:alert(1)").is_ok());
    ASSERT_TRUE(wait_for({"event", "NavigationStarting", "javascript:alert(1)", "cancel=1"}));
    EXPECT_TRUE(doc().own_page);

    // The page itself opens a blank document: same address, not the client's page.
    command("page_navigate\tabout:blank");
    ASSERT_TRUE(wait_for({"event", "NavigationStarting", "about:blank", "cancel=0"}));
    EXPECT_FALSE(doc().own_page);
    message_from_blank("foreign");
    EXPECT_TRUE(recorded(r, "message foreign from about:blank"));

    // The offline page: the client's own from the call on, through its own navigation.
    r.calls.clear();
    ASSERT_TRUE(view->show_text("<p>离线</p>").is_ok());
    EXPECT_TRUE(doc().own_page);
    ASSERT_TRUE(recorded(r, "finished about:blank"));
    EXPECT_EQ(r.calls.front().rfind("navigation data:text/html", 0), 0u) << r.calls.front();
    EXPECT_TRUE(doc().own_page);
    message_from_blank("offline");
    EXPECT_TRUE(recorded(r, "message offline from about:blank own"));

    // The site's page replaces it.
    ASSERT_TRUE(view->navigate("https://home.test/").is_ok());
    ASSERT_TRUE(wait_for({"event", "NavigationStarting", "https://home.test/", "cancel=0"}));
    EXPECT_EQ(doc().source, "https://home.test/");
    EXPECT_FALSE(doc().own_page);
}

TEST_F(WebViewTest, PermissionLeftAloneIsNotAnswered) {
    Recorded r;
    r.allow_permission = false;
    auto view = create(r);
    ASSERT_TRUE(view);
    command("permission\t2\thttps://home.test/p");
    ASSERT_TRUE(wait_for({"event", "PermissionRequested"}));
    EXPECT_GE(find({"event", "PermissionRequested", "2", "https://home.test/p", "state=0"}), 0);
}

struct DownloadCase {
    const char* name;
    std::optional<std::string> answer;
    std::string result;
};

class DownloadTest : public WebViewTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, AnswerFollowsTheDeferralAfterTheEventReturned) {
    Recorded r;
    WebViewEvents e = recording(r);
    bool event_had_returned = false;
    std::string seen;
    e.download = [&](const std::string& url, const std::string& proposed,
                     const qmk::SaveDownloadAt& save) {
        event_had_returned = find({"event", "DownloadStarting"}) >= 0;
        seen = url + " | " + proposed;
        if (GetParam().answer) {
            EXPECT_TRUE(save(*GetParam().answer).is_ok());
        }
    };
    auto view = create(std::move(e));
    ASSERT_TRUE(view);
    command("download\thttps://home.test/f?id=1\tC:\\Users\\u\\Downloads\\f.pdf");
    ASSERT_TRUE(wait_for({"result", "DownloadStarting"}));
    EXPECT_TRUE(event_had_returned);
    EXPECT_EQ(seen, "https://home.test/f?id=1 | C:\\Users\\u\\Downloads\\f.pdf");
    EXPECT_GE(find({"event", "DownloadStarting", "https://home.test/f?id=1",
                    "C:\\Users\\u\\Downloads\\f.pdf", "deferred"}),
              0);
    const auto lines = journal();
    const JournalLine& res = lines[find({"result", "DownloadStarting"})];
    ASSERT_GE(res.size(), 7u);
    EXPECT_EQ(res[3], "deferral");
    EXPECT_EQ(res[4] + " " + res[5] + " " + res[6], GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadTest,
    ::testing::Values(DownloadCase{"cancel", std::nullopt,
                                   "cancel=1 handled=0 path=C:\\Users\\u\\Downloads\\f.pdf"},
                      DownloadCase{"save", std::string("C:\\chosen\\名单.pdf"),
                                   "cancel=0 handled=1 path=C:\\chosen\\名单.pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the client's event loop as the poster. The loop stops at its deadline if the answer
// never comes, so a lost task fails the test instead of hanging it.
struct LoopFor : qmk::test::RecordingHandler<int> {
    explicit LoopFor(std::chrono::milliseconds limit) {
        mode = qmk::WaitMode::wait_until(qmk::MonoClock::now() + limit);
    }
};

TEST_F(WebViewTest, DownloadAnswerPostedToTheEventLoopRunsAfterTheEventOnTheMainThread) {
    auto loop = EventLoop<int>::create();
    ASSERT_TRUE(loop.is_ok()) << loop.message();
    Recorded r;
    WebViewEvents e = recording(r);
    bool event_had_returned = false;
    DWORD answered_on = 0;
    e.download = [&](const std::string&, const std::string&, const qmk::SaveDownloadAt&) {
        event_had_returned = find({"event", "DownloadStarting"}) >= 0;
        answered_on = GetCurrentThreadId();
        loop.value()->quit();
    };
    WebViewConfig c = config(dir_);
    c.post_task = loop.value()->task_poster();
    auto made = WebView::create(window_, c, std::move(e));
    ASSERT_TRUE(made.is_ok()) << made.message();
    command("download\thttps://x.test/a.zip\tC:\\d\\a.zip");
    LoopFor h(std::chrono::seconds(10));
    h.on_wake_hook = [&](qmk::WakeCause cause) {
        if (cause == qmk::WakeCause::DeadlineReached) {
            loop.value()->quit();
        }
    };
    loop.value()->run(h);
    EXPECT_TRUE(event_had_returned);
    EXPECT_EQ(answered_on, GetCurrentThreadId());
    EXPECT_TRUE(wait_for({"result", "DownloadStarting", "deferral", "cancel=1"}));
    EXPECT_TRUE(r.log.empty());
}

TEST_F(WebViewTest, DownloadWhoseAnswerCannotBePostedIsCancelledAndLogged) {
    auto loop = EventLoop<int>::create();
    ASSERT_TRUE(loop.is_ok()) << loop.message();
    qmk::test::RecordingHandler<int> h;
    h.on_wake_hook = [&](qmk::WakeCause) { loop.value()->quit(); };
    loop.value()->run(h); // ended: its poster refuses from now on
    Recorded r;
    WebViewEvents e = recording(r);
    bool asked = false;
    e.download = [&](const std::string&, const std::string&, const qmk::SaveDownloadAt&) {
        asked = true;
    };
    WebViewConfig c = config(dir_);
    c.post_task = loop.value()->task_poster();
    auto made = WebView::create(window_, c, std::move(e));
    ASSERT_TRUE(made.is_ok()) << made.message();
    command("download\thttps://x.test/a.zip\tC:\\d\\a.zip");
    ASSERT_TRUE(wait_for({"result", "DownloadStarting", "deferral", "cancel=1"}));
    // Completed inside the event, before the runtime's own answer at its return.
    EXPECT_LT(find({"result", "DownloadStarting"}), find({"event", "DownloadStarting"}));
    EXPECT_FALSE(asked);
    EXPECT_EQ(r.log, (std::vector<std::string>{"下载已取消：无法排入主线程的任务"}));
}

TEST_F(WebViewTest, FollowsTheWindowAndItsMinimising) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    const long base = static_cast<long>(journal().size());
    SendMessageW(window_, WM_SIZE, SIZE_MINIMIZED, 0);
    SendMessageW(window_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
    SendMessageW(window_, WM_MOVE, 0, MAKELPARAM(10, 10));
    SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
    // The activation's default handling focuses the frame; the view takes it after that.
    const HWND area = FindWindowExW(window_, nullptr, L"QmkStandinWebViewArea", nullptr);
    EXPECT_NE(area, nullptr);
    EXPECT_EQ(GetFocus(), area);
    SendMessageW(window_, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    const long hidden = find({"call", "put_IsVisible", "0"}, base);
    const long shown = find({"call", "put_IsVisible", "1"}, hidden);
    const long bounds = find({"call", "put_Bounds"}, shown);
    const long moved = find({"call", "NotifyParentWindowPositionChanged"}, bounds);
    const long focus = find({"call", "MoveFocus", "0"}, moved);
    const long bounds2 = find({"call", "put_Bounds"}, focus);
    EXPECT_GE(hidden, base);
    EXPECT_GT(shown, hidden);
    EXPECT_GT(bounds, shown);
    EXPECT_GT(moved, bounds);
    EXPECT_GT(focus, moved);
    EXPECT_GT(bounds2, focus);
    // A second restore without a minimise in between does not touch visibility again.
    EXPECT_EQ(find({"call", "put_IsVisible"}, shown + 1), -1);
}

TEST_F(WebViewTest, ReleaseRemovesEveryTokenThenClosesAndRefusesFurtherWork) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    view->clear_browsing_data();
    view->release();
    const long clear = find({"call", "ClearBrowsingDataAll"});
    EXPECT_GE(find({"call", "get_Profile"}), 0);
    EXPECT_GT(clear, 0);
    long last_remove = clear;
    for (const char* ev :
         {"WebMessageReceived", "NavigationStarting", "NewWindowRequested", "PermissionRequested",
          "ContentLoading", "NavigationCompleted", "DownloadStarting"}) {
        const long at = find({"call", std::string("remove_") + ev});
        EXPECT_GT(at, clear) << ev;
        const auto lines = journal();
        if (at > 0) {
            EXPECT_EQ(lines[at][4], "found") << ev;
            last_remove = std::max(last_remove, at);
        }
    }
    const long close = find({"call", "Close"});
    EXPECT_GT(close, last_remove);
    EXPECT_GT(find({"note", "controller released"}), close);
    EXPECT_FALSE(view->navigate("https://home.test/").is_ok());
    EXPECT_FALSE(view->show_text("<p></p>").is_ok());
    EXPECT_FALSE(view->run_script("1").is_ok());
    // The subclass is gone with the release: window messages no longer reach the core.
    const long before = static_cast<long>(journal().size());
    SendMessageW(window_, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(static_cast<long>(journal().size()), before);
}

TEST_F(WebViewTest, ReleaseKeepsTheEnvironmentUntilTheBrowserHasExited) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    bool exited = false;
    view->clear_browsing_data();
    view->watch_browser_exit([&] { exited = true; });
    view->release();
    EXPECT_FALSE(exited);
    const long clear = find({"call", "ClearBrowsingDataAll"});
    const long add = find({"call", "add_BrowserProcessExited"}, clear);
    const long close = find({"call", "Close"}, add);
    ASSERT_TRUE(qmk::test::pump_for([&] { return exited; }));
    // An earlier test's browser may still report its own exit meanwhile: this
    // environment's lines carry its serial number.
    const auto lines = journal();
    long event = -1;
    for (long i = static_cast<long>(lines.size()) - 1; i >= 0 && event < 0; --i) {
        if (lines[i].size() >= 4 && lines[i][1] == "event" &&
            lines[i][2] == "BrowserProcessExited") {
            event = i;
        }
    }
    ASSERT_GT(event, close);
    const std::string serial = lines[event][3];
    EXPECT_LT(clear, add);
    EXPECT_LT(add, close);
    EXPECT_LT(close, find({"note", "controller released"}, close));
    EXPECT_LT(find({"note", "controller released"}, close), event);
    EXPECT_LT(find({"note", "web view released"}, close), event);
    // The environment reported the exit, so it lived until then; it goes with the view.
    EXPECT_EQ(find({"note", "environment released", serial}), -1);
    view.reset();
    EXPECT_GT(find({"call", "remove_BrowserProcessExited"}, event), event);
    EXPECT_GT(find({"note", "environment released", serial}), event);
}

TEST_F(WebViewTest, WithoutTheExitEventTheReleaseItselfCountsAsTheExit) {
    set_mode(L"lack_environment5");
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    long at_exit = -1;
    view->watch_browser_exit([&] { at_exit = static_cast<long>(journal().size()); });
    view->release();
    const long close = find({"call", "Close"});
    EXPECT_GT(at_exit, close);
    EXPECT_EQ(find({"call", "add_BrowserProcessExited"}), -1);
}

TEST_F(WebViewTest, ProcessFailuresReachTheBodyAndReloadReachesTheRuntime) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    ASSERT_TRUE(recorded(r, "finished about:blank"));
    command("process_failed\t1");
    command("process_failed\t2");
    EXPECT_TRUE(recorded(r, "failed 1"));
    EXPECT_TRUE(recorded(r, "failed 2"));
    EXPECT_TRUE(view->reload().is_ok());
    EXPECT_TRUE(wait_for({"call", "Reload", "about:blank"}));
    command("process_failed\t0");
    EXPECT_TRUE(recorded(r, "failed 0"));
    // The browser process is gone: the dead view refuses work until it is replaced.
    EXPECT_FALSE(view->navigate("https://home.test/").is_ok());
}

// Each answer the runtime refuses inside event handling leaves a line, not silence.
struct RefusalCase {
    const char* call;
    std::function<void(qmk::test::StandinFixture&, HWND)> provoke;
};

class RefusalTest : public WebViewTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, IsLoggedWithTheCallAndItsError) {
    Recorded r;
    r.allow_navigation = false;
    r.allow_permission = true;
    auto view = create(r);
    ASSERT_TRUE(view);
    command(std::string("fail\t") + GetParam().call);
    GetParam().provoke(*this, window_);
    const std::string prefix = std::string(GetParam().call) + " 失败：";
    EXPECT_TRUE(qmk::test::pump_for([&] {
        return std::any_of(r.log.begin(), r.log.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    })) << GetParam().call;
    EXPECT_GE(find({"refused", GetParam().call}), 0);
}

void send_after_commands(qmk::test::StandinFixture& f, const std::string& line) {
    // The stand-in reads its command file on its timer: the "fail" line first.
    qmk::test::pump_for([] { return false; }, 100);
    std::ofstream(f.commands_path(), std::ios::app | std::ios::binary) << line << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusalTest,
    ::testing::Values(RefusalCase{"put_Cancel",
                                  [](auto& f, HWND) {
                                      send_after_commands(f, "page_navigate\thttps://x.test/");
                                  }},
                      RefusalCase{"put_Handled",
                                  [](auto& f, HWND) {
                                      send_after_commands(f, "new_window\thttps://x.test/");
                                  }},
                      RefusalCase{"put_State",
                                  [](auto& f, HWND) {
                                      send_after_commands(f, "permission\t6\thttps://x.test/");
                                  }},
                      RefusalCase{"Complete",
                                  [](auto& f, HWND) {
                                      send_after_commands(f, "download\thttps://x.test/a.zip\t");
                                  }},
                      RefusalCase{"put_Bounds",
                                  [](auto& f, HWND w) {
                                      send_after_commands(f, "");
                                      SendMessageW(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 500));
                                  }},
                      RefusalCase{"MoveFocus",
                                  [](auto& f, HWND w) {
                                      send_after_commands(f, "");
                                      SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
                                  }}),
    [](const auto& info) { return std::string(info.param.call); });

TEST_F(WebViewTest, RefusedResultPathCancelsTheDownload) {
    Recorded r;
    WebViewEvents e = recording(r);
    std::optional<qmk::Status> answer;
    e.download = [&](const std::string&, const std::string&, const qmk::SaveDownloadAt& save) {
        answer = save("C:\\locked\\a.zip");
    };
    auto view = create(std::move(e));
    ASSERT_TRUE(view);
    command("fail\tput_ResultFilePath");
    command("download\thttps://x.test/a.zip\tC:\\d\\a.zip");
    ASSERT_TRUE(wait_for({"result", "DownloadStarting"}));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->is_ok());
    EXPECT_NE(answer->message().find("put_ResultFilePath"), std::string::npos) << answer->message();
    EXPECT_NE(answer->message().find("0x80070005"), std::string::npos) << answer->message();
    const auto lines = journal();
    const JournalLine& res = lines[find({"result", "DownloadStarting"})];
    EXPECT_EQ(res[4] + " " + res[5] + " " + res[6], "cancel=1 handled=0 path=C:\\d\\a.zip");
}

TEST_F(WebViewTest, ThrowingBodyIsLoggedAndTheViewKeepsDelivering) {
    static std::vector<std::string> reports;
    reports.clear();
    qmk::set_internal_error_sink([](const std::string& l) { reports.push_back(l); });
    Recorded r;
    WebViewEvents e = recording(r);
    e.web_message = [&r](const std::string& text, const std::string&, bool) {
        if (text == "boom") {
            throw std::runtime_error("页面消息处理失败");
        }
        r.calls.push_back("message " + text);
    };
    e.download = [](const std::string&, const std::string&, const qmk::SaveDownloadAt&) {
        throw std::runtime_error("保存对话框失败");
    };
    auto view = create(std::move(e));
    ASSERT_TRUE(view);
    command("message\tabout:blank\tboom");
    command("download\thttps://x.test/a.zip\t");
    command("message\tabout:blank\tafter");
    EXPECT_TRUE(recorded(r, "message after"));
    // The download that failed inside is cancelled and its deferral still completed.
    ASSERT_TRUE(wait_for({"result", "DownloadStarting", "deferral", "cancel=1"}));
    qmk::set_internal_error_sink(nullptr);
    EXPECT_EQ(reports,
              (std::vector<std::string>{"内部错误：页面消息处理失败", "内部错误：保存对话框失败"}));
    EXPECT_TRUE(view->navigate("https://home.test/").is_ok());
}

TEST_F(WebViewTest, CoreOperationsReachTheRuntime) {
    Recorded r;
    auto view = create(r);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->navigate("http://127.0.0.1:9/home").is_ok());
    EXPECT_TRUE(view->show_text("<p>离线</p>").is_ok());
    EXPECT_TRUE(view->run_script("window.__qmkPasteInto(\"x\");").is_ok());
    EXPECT_GE(find({"call", "Navigate", "http://127.0.0.1:9/home"}), 0);
    EXPECT_GE(find({"call", "NavigateToString", std::to_string(std::string("<p>离线</p>").size()),
                    "<p>离线</p>"}),
              0);
    EXPECT_GE(find({"call", "ExecuteScript", "window.__qmkPasteInto(\"x\");"}), 0);
    // A refused request is reported, not hidden.
    EXPECT_FALSE(view->navigate("no-scheme").is_ok());
}

struct FailureCase {
    const char* name;
    const wchar_t* mode;
    const char* expected_text;
};

class CreationFailureTest : public qmk::test::StandinFixture,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CreationFailureTest, EndsInAnErrorValueAndLeavesNothingRunning) {
    set_mode(GetParam().mode);
    auto made = WebView::create(window_, config(dir_), {});
    ASSERT_FALSE(made.is_ok());
    EXPECT_NE(made.message().find(GetParam().expected_text), std::string::npos) << made.message();
    // Whatever was created was closed again, and the first document was never started.
    EXPECT_EQ(find({"call", "NavigateToString"}), -1);
    if (find({"call", "add_NavigationStarting"}) >= 0) {
        EXPECT_GE(find({"call", "remove_NavigationStarting"}), 0);
    }
    if (find({"call", "get_CoreWebView2"}) >= 0) {
        EXPECT_GE(find({"call", "Close"}), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CreationFailureTest,
    ::testing::Values(FailureCase{"environment", L"fail_environment=0x80004005", "0x80004005"},
                      FailureCase{"controller", L"fail_controller=0x80070005", "0x80070005"},
                      FailureCase{"missing_settings_interface", L"lack_settings6",
                                  "ICoreWebView2Settings6"},
                      FailureCase{"refused_setting", L"fail_setting=put_AreDevToolsEnabled",
                                  "put_AreDevToolsEnabled"},
                      FailureCase{"refused_script", L"fail_script=2", "0x80004005"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
