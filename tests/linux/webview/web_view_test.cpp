#include "platform/gtk/web_view_gtk.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content/pages.hpp"
#include "loopback_site.hpp"

namespace qmk::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* HTML = "text/html; charset=utf-8";

int child_processes() {
    int n = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        n += ppid == self && state != "Z";
    }
    return n;
}

// Windows a page could have opened; popups (tooltips and the like) do not count.
int normal_windows() {
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        n += gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL;
    }
    g_list_free(all);
    return n;
}

struct Message {
    std::string text, sender;
    bool own_page;
    bool operator==(const Message&) const = default;
};

// One window with one view, pumped by GLib directly: the views' signals need no more.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto l = gtk::EventLoop<int>::create();
        ASSERT_TRUE(l) << l.message();
        loop_ = std::move(l.value());
        auto w = gtk::Window::create(*loop_, {});
        ASSERT_TRUE(w) << w.message();
        window_ = std::move(w.value());
        char dir[] = "/tmp/gtk_web_view_test.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
    }
    void TearDown() override {
        view_.reset();
        window_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void start(const std::string& first_html = "<p>start</p>") {
        WebViewEvents e;
        e.web_message = [this](const std::string& t, const std::string& s, bool own) {
            messages_.push_back({t, s, own});
        };
        e.navigation_starting = [this](const std::string& url, bool, const std::string&) {
            navigations_.push_back(url);
            return url.find("/refused") == std::string::npos;
        };
        e.commit_allowed = [this](const std::string& url) {
            commits_.push_back(url);
            return url.find("/refused") == std::string::npos;
        };
        e.new_window_requested = [this](const NewWindowRequest& r) { new_windows_.push_back(r); };
        e.page_load = [this](bool finished, const std::string& source) {
            if (finished) {
                finished_.push_back(source);
            }
        };
        WebViewConfig c;
        c.data_dir = dir_;
        c.initial_html = first_html;
        c.document_scripts = {std::string(channel_script())};
        auto v = gtk::WebView::create(*window_, c, std::move(e));
        ASSERT_TRUE(v) << v.message();
        view_ = std::move(v.value());
        window_->make_visible();
    }

    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool got(const std::string& text) const {
        for (const auto& m : messages_) {
            if (m.text == text) {
                return true;
            }
        }
        return false;
    }
    bool loaded(const std::string& url) const {
        return std::find(finished_.begin(), finished_.end(), url) != finished_.end();
    }
    GtkWidget* view_widget() const { return gtk_bin_get_child(GTK_BIN(window_->gtk_window())); }

    std::unique_ptr<gtk::EventLoop<int>> loop_;
    std::unique_ptr<gtk::Window> window_;
    std::unique_ptr<gtk::WebView> view_;
    std::string dir_;
    std::vector<Message> messages_;
    std::vector<std::string> navigations_, commits_, finished_;
    std::vector<NewWindowRequest> new_windows_;
};

// Every frame gets the channel, but only the top-level document's messages reach the
// client, and a page cannot swap the channel for its own.
TEST_F(WebViewTest, ChannelCarriesTopDocumentMessagesOnlyAndCannotBeReplaced) {
    LoopbackSite site({
        {"/", {HTML, R"P(<script>
            window.ipc.postMessage("top");
            try { window.ipc = { postMessage: function () {} }; } catch (e) {}
            try { window.chrome = null; } catch (e) {}
            window.ipc.postMessage("after");
            window.addEventListener("message", function (e) { window.ipc.postMessage(e.data); });
            </script><iframe src="/frame"></iframe>)P"}},
        {"/frame", {HTML, R"P(<script>
            window.ipc.postMessage("from-frame");
            parent.postMessage("frame-has-channel:" + (typeof window.ipc.postMessage), "*");
            </script>)P"}},
    });
    ASSERT_TRUE(site.ok());
    start();
    ASSERT_TRUE(view_->navigate(site.url("/")));
    ASSERT_TRUE(pump_until([&] { return got("frame-has-channel:function"); }));
    const std::string top = site.url("/");
    EXPECT_EQ(messages_, (std::vector<Message>{{"top", top, false},
                                               {"after", top, false},
                                               {"frame-has-channel:function", top, false}}));
}

// The engine's handler is in a world of the client's own: no page script, in a frame or
// at the top, reaches it past the channel.
TEST_F(WebViewTest, NoPageWorldReachesTheEnginesHandlerDirectly) {
    const std::string direct = R"P(<script>
        var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
        try { h.postMessage('direct'); } catch (e) {}
        (window === window.top ? window : parent).postMessage('handler:' + typeof h, '*');
        </script>)P";
    LoopbackSite site({
        {"/",
         {HTML, R"P(<script>
            window.addEventListener("message", function (e) { window.ipc.postMessage(e.data); });
            </script><iframe src="/frame"></iframe><iframe src="data:text/html,)P" +
                    direct + "\"></iframe>" + direct}},
        {"/frame", {HTML, direct}},
    });
    ASSERT_TRUE(site.ok());
    start();
    ASSERT_TRUE(view_->navigate(site.url("/")));
    ASSERT_TRUE(pump_until([&] {
        return std::count_if(messages_.begin(), messages_.end(),
                             [](const Message& m) { return m.text.starts_with("handler:"); }) >= 3;
    }));
    pump_until([] { return false; }, 1s);
    EXPECT_FALSE(got("direct"));
    for (const Message& m : messages_) {
        EXPECT_EQ(m.text, "handler:undefined") << "the top, a same-origin and a data: frame";
    }
}

TEST_F(WebViewTest, TheTextDocumentIsTheOwnPageUntilAnotherNavigation) {
    LoopbackSite site({{"/plain", {HTML, "<p>plain</p>"}}});
    ASSERT_TRUE(site.ok());
    start("<script>window.ipc.postMessage('own')</script>");
    ASSERT_TRUE(pump_until([&] { return got("own"); }));
    EXPECT_EQ(messages_.front(), (Message{"own", "about:blank", true}));
    EXPECT_TRUE(view_->current_document().own_page);

    ASSERT_TRUE(view_->navigate(site.url("/plain")));
    ASSERT_TRUE(pump_until([&] { return loaded(site.url("/plain")); }));
    const CurrentDocument doc = view_->current_document();
    EXPECT_EQ(doc.source, site.url("/plain"));
    EXPECT_FALSE(doc.own_page);

    ASSERT_TRUE(view_->show_text("<script>window.ipc.postMessage('again')</script>"));
    ASSERT_TRUE(pump_until([&] { return got("again"); }));
    EXPECT_TRUE(messages_.back().own_page);
}

// Until a load commits, the document before it still runs and posts; the engine already
// reports the new address. A message is the sender's own document's, never the load's.
TEST_F(WebViewTest, MessagesOfThePageBeingLeftNeverCountAsTheLoadsSite) {
    LoopbackSite site({{"/slow", {HTML, "<script>window.ipc.postMessage('site')</script>", 500}}});
    LoopbackSite other({{"/", {HTML, R"P(<script>
            setInterval(function () { window.ipc.postMessage("other"); }, 5);
            </script>)P"}}});
    ASSERT_TRUE(site.ok() && other.ok());
    start();
    ASSERT_TRUE(view_->navigate(other.url("/")));
    ASSERT_TRUE(pump_until([&] { return got("other"); }));
    ASSERT_TRUE(view_->navigate(site.url("/slow")));
    ASSERT_TRUE(pump_until([&] { return got("site"); }));
    for (const Message& m : messages_) {
        EXPECT_EQ(m.sender, m.text == "other" ? other.url("/") : site.url("/slow")) << m.text;
    }
}

// A navigation started while the built-in page is still loading (here: waiting for a slow
// picture) reaches no decide-policy: the engine loads it without asking. The commit still
// tells which document is shown, and the filter judges it there.
TEST_F(WebViewTest, ANavigationWhileTheBuiltInPageLoadsIsJudgedAndTrustedByItsCommit) {
    LoopbackSite site({
        {"/slow.png", {"image/png", "", 800}},
        {"/plain", {HTML, "<script>window.ipc.postMessage('plain')</script>"}},
        {"/refused", {HTML, "<script>window.ipc.postMessage('refused-ran')</script>"}},
    });
    ASSERT_TRUE(site.ok());
    const std::string own =
        "<script>window.ipc.postMessage('own')</script><img src='" + site.url("/slow.png") + "'>";
    // Before the built-in page has even committed, and after, while it still loads.
    for (const bool after_commit : {false, true}) {
        start(own);
        if (after_commit) {
            ASSERT_TRUE(pump_until([&] { return got("own"); }));
        }
        ASSERT_TRUE(view_->navigate(site.url("/plain")));
        ASSERT_TRUE(pump_until([&] { return got("plain"); })) << after_commit;
        const CurrentDocument doc = view_->current_document();
        EXPECT_EQ(doc.source, site.url("/plain")) << after_commit;
        EXPECT_FALSE(doc.own_page) << after_commit;
        EXPECT_EQ(messages_.back(), (Message{"plain", site.url("/plain"), false})) << after_commit;
        EXPECT_NE(std::find(commits_.begin(), commits_.end(), site.url("/plain")), commits_.end());
        view_.reset();
        messages_.clear();
    }

    // A refused one shows nothing: its script never reaches the client, and the view does
    // not report it as its document or as loaded.
    start(own);
    ASSERT_TRUE(pump_until([&] { return got("own"); }));
    ASSERT_TRUE(view_->navigate(site.url("/refused")));
    pump_until([] { return false; }, 2s);
    EXPECT_FALSE(got("refused-ran"));
    EXPECT_NE(view_->current_document().source, site.url("/refused"));
    EXPECT_FALSE(loaded(site.url("/refused")));
}

// A refused navigation leaves the page where it was; javascript: addresses never reach the
// filter (the engine runs them without asking), which the filter's refusal of them
// therefore cannot rely on.
TEST_F(WebViewTest, RefusedNavigationStaysAndScriptLinksAreNeverAsked) {
    LoopbackSite site(
        {{"/", {HTML, R"P(<a id="js" href="javascript:window.ipc.postMessage('js-ran')">x</a>
            <script>
            window.addEventListener("load", function () {
              location.href = "/refused";
              setTimeout(function () {
                document.getElementById("js").click();
                setTimeout(function () { window.ipc.postMessage("still-here"); }, 200);
              }, 300);
            });
            </script>)P"}}});
    ASSERT_TRUE(site.ok());
    start();
    ASSERT_TRUE(view_->navigate(site.url("/")));
    ASSERT_TRUE(pump_until([&] { return got("still-here"); }));
    EXPECT_TRUE(got("js-ran"));
    EXPECT_NE(std::find(navigations_.begin(), navigations_.end(), site.url("/refused")),
              navigations_.end());
    for (const auto& n : navigations_) {
        EXPECT_NE(n.rfind("javascript:", 0), 0u) << n;
    }
    EXPECT_EQ(view_->current_document().source, site.url("/"));
}

std::string described(const NewWindowRequest& r) {
    return r.url + (r.user_initiated ? " by the user" : " by a script") + " from " +
           r.source.value_or("(unnamed)") + " in " + r.top_document;
}

// The engine's own facts reach the rule as they are: no gesture for a script's window.open
// or its synthetic click, the asking document (the frame's own, for a frame) and the
// top-level one.
TEST_F(WebViewTest, NewWindowRequestsAreReportedWithTheirSourceAndOpenNoWindow) {
    LoopbackSite site({{"/", {HTML, R"P(<a id="b" href="/blank" target="_blank">b</a><script>
            window.addEventListener("load", function () {
              var w = window.open("/opened");
              document.getElementById("b").click();
              setTimeout(function () { window.ipc.postMessage("opened:" + (w === null)); }, 300);
            });
            </script><iframe src="/frame"></iframe>)P"}},
                       {"/frame", {HTML, R"P(<script>
            setTimeout(function () { window.open("/from-frame"); }, 100);
            </script>)P"}}});
    ASSERT_TRUE(site.ok());
    start();
    const int windows = normal_windows();
    ASSERT_TRUE(view_->navigate(site.url("/")));
    ASSERT_TRUE(pump_until([&] { return got("opened:true") && new_windows_.size() >= 3; }));
    std::vector<std::string> seen;
    for (const auto& r : new_windows_) {
        seen.push_back(described(r));
    }
    std::sort(seen.begin(), seen.end());
    const std::string top = site.url("/");
    EXPECT_EQ(seen, (std::vector<std::string>{
                        site.url("/blank") + " by a script from " + top + " in " + top,
                        site.url("/from-frame") + " by a script from " + site.url("/frame") +
                            " in " + top,
                        site.url("/opened") + " by a script from " + top + " in " + top,
                    }));
    EXPECT_EQ(normal_windows(), windows);
}

void send_key(GtkWidget* w, guint keyval, bool control) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->key.keyval = keyval;
    e->key.state = control ? GDK_CONTROL_MASK : 0;
    gtk_widget_event(w, e);
    gdk_event_free(e);
}

void send_scroll(GtkWidget* w, GdkScrollDirection d, bool control) {
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->scroll.direction = d;
    e->scroll.state = control ? GDK_CONTROL_MASK : 0;
    gtk_widget_event(w, e);
    gdk_event_free(e);
}

TEST_F(WebViewTest, ControlWithPlusMinusZeroAndTheWheelZooms) {
    start();
    ASSERT_TRUE(pump_until([&] { return !finished_.empty(); }));
    GtkWidget* w = view_widget();
    ASSERT_TRUE(w);
    send_key(w, GDK_KEY_plus, true);
    const double larger = view_->zoom();
    EXPECT_GT(larger, 1.0);
    send_key(w, GDK_KEY_minus, true);
    send_key(w, GDK_KEY_minus, true);
    EXPECT_LT(view_->zoom(), 1.0);
    send_key(w, GDK_KEY_0, true);
    EXPECT_DOUBLE_EQ(view_->zoom(), 1.0);
    send_key(w, GDK_KEY_plus, false); // plain typing is the page's
    EXPECT_DOUBLE_EQ(view_->zoom(), 1.0);
    send_scroll(w, GDK_SCROLL_UP, true);
    EXPECT_GT(view_->zoom(), 1.0);
    send_scroll(w, GDK_SCROLL_DOWN, true);
    EXPECT_NEAR(view_->zoom(), 1.0, 1e-9);
    send_scroll(w, GDK_SCROLL_UP, false); // scrolling, not zooming
    EXPECT_NEAR(view_->zoom(), 1.0, 1e-9);
    for (int i = 0; i < 100; ++i) {
        send_key(w, GDK_KEY_plus, true);
    }
    EXPECT_DOUBLE_EQ(view_->zoom(), 5.0);
}

// The cleanup may remove the data folder only after the engine's processes have let go of
// it: the release reports their end, not its own.
TEST_F(WebViewTest, ReleaseReportsOnceTheEngineProcessesHaveEnded) {
    start();
    ASSERT_TRUE(pump_until([&] { return !finished_.empty(); }));
    ASSERT_GT(child_processes(), 0);
    int exited = 0;
    int children_at_exit = -1;
    view_->watch_browser_exit([&] {
        ++exited;
        children_at_exit = child_processes();
    });
    view_->release();
    EXPECT_EQ(exited, 0);
    ASSERT_TRUE(pump_until([&] { return exited > 0; }));
    EXPECT_EQ(children_at_exit, 0);
    view_->release(); // once only
    pump_until([] { return false; }, 1s);
    EXPECT_EQ(exited, 1);
    EXPECT_FALSE(view_->navigate("http://127.0.0.1:1/"));
}

} // namespace
} // namespace qmk::test
