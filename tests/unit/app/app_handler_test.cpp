#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/reveal.hpp"
#include "app_harness.hpp"

namespace qmk::test {
namespace {

using ::testing::ElementsAre;

std::string nav_home(int at) {
    return std::to_string(at) + " core.navigate " + HOME;
}
std::string show_offline(int at) {
    return std::to_string(at) + " core.show " + OFFLINE;
}

// When the first PageLoaded arrives decides when the window appears and when the site is
// requested; loop start is t = 0.
struct TimelineCase {
    int page_loaded_at;
    int shown_at;
    int home_at;
};

void PrintTo(const TimelineCase& c, std::ostream* os) {
    *os << "page loaded at " << c.page_loaded_at << " ms";
}

class RevealTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(RevealTimeline, ShowsThenRequestsHomeAtTheRightInstants) {
    const TimelineCase c = GetParam();
    Harness x;
    x.start();
    x.deliver(ms(c.page_loaded_at), PageLoaded{});
    x.run_until(5000ms);
    const std::string shown = std::to_string(c.shown_at);
    EXPECT_THAT(x.j.calls,
                ElementsAre(shown + " window.show", shown + " window.focus", nav_home(c.home_at)));
    EXPECT_EQ(x.h->wait_mode(), WaitMode::wait());
}

INSTANTIATE_TEST_SUITE_P(FirstPageLoaded, RevealTimeline,
                         ::testing::Values(TimelineCase{300, 300, 1200},    // fast page
                                           TimelineCase{1800, 1800, 1800},  // between deadlines
                                           TimelineCase{4000, 2500, 2500}), // too late
                         [](const auto& info) {
                             return "PageLoadedAt" + std::to_string(info.param.page_loaded_at) +
                                    "Ms";
                         });

TEST(Reveal, FallbackLogsBothLinesThenStartsHome) {
    Harness x;
    x.start();
    x.run_until(3000ms);
    EXPECT_THAT(log_lines(),
                ElementsAre("事件循环启动，等待首屏渲染", "首屏渲染回调未及时到达，走兜底显示窗口",
                            "首屏已渲染，显示窗口", std::string("发起首页导航 ") + HOME));
    EXPECT_THAT(x.j.calls, ElementsAre("2500 window.show", "2500 window.focus", nav_home(2500)));
}

TEST(Reveal, PageLoadedAfterTheRevealChangesNothing) {
    Harness x;
    x.start();
    x.run_until(3000ms);
    const auto calls = x.j.calls;
    const auto lines = log_lines();
    const WaitMode mode = x.h->wait_mode();
    x.deliver(3100ms, PageLoaded{});
    x.deliver(3200ms, PageLoaded{});
    EXPECT_EQ(x.j.calls, calls);
    EXPECT_EQ(log_lines(), lines);
    EXPECT_EQ(x.h->wait_mode(), mode);
}

TEST(Reveal, HiddenWindowSleepsFromHomeDeadlineToRevealDeadline) {
    Harness x;
    x.start();
    x.run_until(1200ms); // home_nav_due passes while hidden: nothing to do yet
    EXPECT_TRUE(x.j.calls.empty());
    EXPECT_EQ(x.h->wait_mode(), WaitMode::wait_until(x.at(2500ms)));
}

TEST(HomeNavigation, RefusalIsLoggedWithTheCoresText) {
    Harness x("拒绝了请求");
    x.start();
    x.deliver(100ms, PageLoaded{});
    x.run_until(2000ms);
    EXPECT_EQ(log_lines().back(), "首页导航失败：拒绝了请求");
    EXPECT_TRUE(x.h->state().home_nav_started);
}

TEST(Network, OfflineBeforeHomeDeadlineShowsOfflinePageThenHomeWhenBack) {
    Harness x;
    x.start();
    x.deliver(300ms, NetworkChanged{false});
    x.deliver(500ms, PageLoaded{});
    x.run_until(1500ms);
    EXPECT_EQ(x.j.calls.back(), show_offline(1200));
    EXPECT_TRUE(x.h->state().home_nav_started);
    x.deliver(6000ms, NetworkChanged{true});
    EXPECT_EQ(x.j.calls.back(), nav_home(6000));
    EXPECT_THAT(log_lines(),
                ElementsAre("事件循环启动，等待首屏渲染", "首屏已渲染，显示窗口",
                            "网络恢复，重新加载首页", std::string("发起首页导航 ") + HOME));
}

TEST(Network, FirstProbeStillRunningAtHomeDeadlineGoesHomeThenOffline) {
    Harness x;
    x.start();
    x.deliver(500ms, PageLoaded{});
    x.run_until(3600ms);
    EXPECT_EQ(x.j.calls.back(), nav_home(1200));
    x.deliver(3600ms, NetworkChanged{false});
    EXPECT_EQ(x.j.calls.back(), show_offline(3600));
    EXPECT_EQ(log_lines().back(), "检测到断网，切换离线提示页");
    x.deliver(8000ms, NetworkChanged{false}); // a repeat reloads the offline page
    EXPECT_EQ(x.j.calls.back(), show_offline(8000));
}

TEST(Network, ReportsBeforeTheFirstDecisionOnlyPrepareIt) {
    Harness x;
    x.start();
    x.deliver(100ms, NetworkChanged{false});
    x.deliver(200ms, NetworkChanged{true});
    EXPECT_TRUE(x.j.calls.empty());
    x.run_until(3000ms);
    EXPECT_EQ(x.j.calls.back(), nav_home(2500));
}

TEST(Retry, WhileOnlineProbesOnceOnItsOwnThreadAndReloadsHome) {
    Harness x;
    x.start();
    x.deliver(100ms, PageLoaded{});
    x.run_until(3000ms);
    x.deliver(3000ms, Retry{});
    ASSERT_EQ(x.threads.size(), 1u);
    EXPECT_TRUE(x.posted.empty()); // the probe runs on that thread, not here
    x.run_threads();
    ASSERT_EQ(x.posted.size(), 1u);
    x.deliver_posted(3100ms);
    EXPECT_EQ(x.j.calls.back(), nav_home(3100));
    EXPECT_EQ(log_lines().back(), std::string("发起首页导航 ") + HOME);
}

TEST(Retry, WithoutAThreadNothingHappens) {
    Harness x;
    x.threads_start = false;
    x.start();
    x.deliver(100ms, Retry{});
    EXPECT_TRUE(x.posted.empty());
    EXPECT_TRUE(x.j.calls.empty());
}

TEST(OpenUrl, NavigatesTheActiveCoreWithoutLogging) {
    Harness x("refused");
    x.start();
    x.deliver(100ms, OpenUrl{"https://other.test/a"});
    EXPECT_THAT(x.j.calls, ElementsAre("100 core.navigate https://other.test/a"));
    EXPECT_THAT(log_lines(), ElementsAre("事件循环启动，等待首屏渲染"));
}

struct PasteCase {
    std::optional<std::string> clipboard;
    const char* line;
    bool script;
};

TEST(Paste, LogsWhatTheClipboardHeldAndSendsOnlyText) {
    const PasteCase cases[] = {
        {std::nullopt, "粘贴：剪贴板无文本", false},
        {std::string(), "粘贴：剪贴板无文本", false},
        {std::string("a\"b"), "粘贴：剪贴板有内容", true},
    };
    for (const auto& c : cases) {
        Harness x;
        x.clipboard = c.clipboard;
        x.start();
        x.deliver(100ms, Paste{});
        EXPECT_EQ(x.clipboard_reads, 1);
        EXPECT_EQ(log_lines().back(), c.line);
        if (c.script) {
            EXPECT_THAT(x.j.calls,
                        ElementsAre("100 core.script window.__qmkPasteInto(\"a\\\"b\");"));
        } else {
            EXPECT_TRUE(x.j.calls.empty());
        }
    }
}

// The reply goes into whatever document is current when the event is handled, which may
// no longer be the page that asked.
TEST(Paste, RepliesOnlyIntoTheSiteOrTheClientsOwnPage) {
    const struct {
        const char* source;
        bool own_page;
        bool replied;
    } cases[] = {
        {"https://home.test/orders", false, true},
        {"https://buy.home.test/", false, true},
        {"about:blank", true, true},
        {"about:blank", false, false}, // a blank page some other navigation opened
        {"http://home.test/", false, false},
        {"https://home.test:8443/", false, false},
        {"https://evil.example/", true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        Harness x;
        x.clipboard = "secret";
        x.core->document = {c.source, c.own_page};
        x.start();
        x.deliver(100ms, Paste{});
        if (c.replied) {
            EXPECT_EQ(x.clipboard_reads, 1) << c.source;
            EXPECT_EQ(log_lines().back(), "粘贴：剪贴板有内容") << c.source;
            EXPECT_THAT(x.j.calls,
                        ElementsAre("100 core.script window.__qmkPasteInto(\"secret\");"))
                << c.source;
        } else {
            EXPECT_EQ(x.clipboard_reads, 0) << c.source;
            EXPECT_EQ(log_lines().back(), "粘贴结果已丢弃：当前页面不是站点页面") << c.source;
            EXPECT_TRUE(x.j.calls.empty()) << c.source;
        }
    }
}

// The clipboard read may run the loop, in which the view can commit another document: the
// reply is dropped unless the document checked before the read is still the one shown.
TEST(Paste, DropsTheReplyWhenTheDocumentChangedDuringTheClipboardRead) {
    const CurrentDocument before{"https://home.test/orders", false, 7};
    const struct {
        const char* what;
        CurrentDocument after;
        bool replied;
    } cases[] = {
        {"unchanged", before, true},
        {"a foreign page committed", {"https://evil.example/", false, 8}, false},
        {"the same address committed again", {"https://home.test/orders", false, 8}, false},
        {"the client's own page replaced it", {"about:blank", true, 8}, false},
    };
    for (const auto& c : cases) {
        Harness x;
        x.clipboard = "secret";
        x.core->document = before;
        x.during_clipboard_read = [&] { x.core->document = c.after; };
        x.start();
        x.deliver(100ms, Paste{});
        EXPECT_EQ(x.clipboard_reads, 1) << c.what;
        if (c.replied) {
            EXPECT_THAT(x.j.calls,
                        ElementsAre("100 core.script window.__qmkPasteInto(\"secret\");"))
                << c.what;
        } else {
            EXPECT_TRUE(x.j.calls.empty()) << c.what;
            EXPECT_EQ(log_lines().back(), "粘贴结果已丢弃：当前页面不是站点页面") << c.what;
        }
    }
}

TEST(Close, HidesRetiresTheCoreAndStartsOneExitThread) {
    Harness x;
    x.start();
    x.deliver(500ms, PageLoaded{});
    x.window_event(800ms, WindowEvent::Kind::CloseRequested);
    x.window_event(800ms, WindowEvent::Kind::CloseRequested);
    EXPECT_EQ(x.threads.size(), 1u);
    EXPECT_EQ(x.h->wait_mode(), WaitMode::poll());
    // Nothing is done to the core inside the close request itself.
    EXPECT_EQ(x.j.calls.back(), "800 window.hide");
    x.run_until(1300ms);
    // The deadline check goes on in poll mode and finds the core gone.
    EXPECT_THAT(log_lines(), ElementsAre("事件循环启动，等待首屏渲染", "首屏已渲染，显示窗口",
                                         "收到关闭请求，开始收尾", "发起首页导航失败：内核已释放"));
    EXPECT_EQ(x.j.calls.back(), "850 core.release");
    EXPECT_EQ(x.h->wait_mode(), WaitMode::poll());
}

TEST(Close, RetiredCoreIsTakenDownOnTheNextPassAndDroppedOnceItsBrowserHasExited) {
    Harness x;
    x.start();
    x.window_event(100ms, WindowEvent::Kind::CloseRequested);
    x.run_until(400ms);
    EXPECT_THAT(x.j.calls, ElementsAre("100 window.hide", "150 core.clear", "150 core.watch_exit",
                                       "150 core.release"));
    // The runtime reports the exit from inside its own event; the core (and with it the
    // environment) goes on the pass after that, not inside the callback.
    (*x.first_core_exit)();
    EXPECT_EQ(x.j.calls.back(), "150 core.release");
    x.run_until(450ms);
    EXPECT_EQ(x.j.calls.back(), "450 core.dropped");
    x.run_threads();
    EXPECT_THAT(x.sleeps, ElementsAre(EXIT_DELAY));
    EXPECT_THAT(x.exit_waits, ElementsAre(BROWSER_EXIT_WAIT));
    EXPECT_THAT(x.browser_exited, ElementsAre(true));
    EXPECT_THAT(x.exits, ElementsAre(0));
    EXPECT_EQ(x.h->state().cleanup_done, false); // the exit thread's command, not the handler's
}

TEST(Close, BrowserThatNeverReportsItsExitDelaysTheCleanupOnlyByTheWaitLimit) {
    Harness x;
    x.start();
    x.window_event(100ms, WindowEvent::Kind::CloseRequested);
    x.run_until(2100ms);
    x.run_threads();
    EXPECT_THAT(x.exit_waits, ElementsAre(BROWSER_EXIT_WAIT));
    EXPECT_THAT(x.browser_exited, ElementsAre(false));
    EXPECT_THAT(x.cleanups, ElementsAre(DATA_DIR));
    EXPECT_THAT(x.exits, ElementsAre(0));
    // The core stays (its environment must live for the exit event) until the process ends.
    EXPECT_EQ(std::count(x.j.calls.begin(), x.j.calls.end(), "150 core.release"), 1);
    EXPECT_EQ(std::find_if(x.j.calls.begin(), x.j.calls.end(),
                           [](const std::string& c) { return c.ends_with("core.dropped"); }),
              x.j.calls.end());
}

TEST(Close, AfterwardsOnlyTheOnlineFlagFollowsEvents) {
    Harness x;
    x.clipboard = "text";
    x.start();
    x.run_until(3000ms);
    x.window_event(3000ms, WindowEvent::Kind::CloseRequested);
    x.run_until(3050ms); // the pass that takes the retired core down
    const auto calls = x.j.calls;
    const auto lines = log_lines();
    x.deliver(3100ms, OpenUrl{"https://other.test/"});
    x.deliver(3200ms, Retry{});
    x.deliver(3300ms, Paste{});
    x.deliver(3400ms, NetworkChanged{false});
    x.deliver(3500ms, PageLoaded{});
    EXPECT_EQ(x.j.calls, calls);
    EXPECT_EQ(log_lines(), lines);
    EXPECT_EQ(x.threads.size(), 1u); // only the exit thread
    EXPECT_EQ(x.clipboard_reads, 0);
    EXPECT_FALSE(x.h->state().online);
}

TEST(Close, ExitThreadWaitsThenCleansUpThenEndsWithZero) {
    for (const bool thread_starts : {true, false}) {
        Harness x;
        x.threads_start = thread_starts;
        x.start();
        x.window_event(100ms, WindowEvent::Kind::CloseRequested);
        if (thread_starts) {
            EXPECT_TRUE(x.exits.empty());
            x.run_threads();
        }
        // Without a thread the same steps run at once on the main thread, the core
        // taken down first.
        EXPECT_EQ(std::count(x.j.calls.begin(), x.j.calls.end(), "100 core.release"),
                  thread_starts ? 0 : 1);
        EXPECT_THAT(x.sleeps, ElementsAre(EXIT_DELAY));
        EXPECT_THAT(x.cleanups, ElementsAre(DATA_DIR));
        EXPECT_THAT(x.exits, ElementsAre(0));
        // The pause comes first: the command must not delete the folder while the retired
        // core's processes may still hold it.
        ASSERT_GE(x.j.calls.size(), 3u);
        EXPECT_THAT(
            std::vector<std::string>(x.j.calls.end() - 3, x.j.calls.end()),
            ElementsAre("100 sleep 2000", "100 cleanup " + std::string(DATA_DIR), "100 exit 0"));
    }
}

// Where the folder is removed in-process, the exit thread has no command to give a head
// start: no pause, it ends once the browser has gone (a browser that never reports its
// exit holds it up no longer than the pause and the wait did before), cleanup first.
TEST(Close, ExitThreadThatNeedsNoPauseEndsOnceTheBrowserHasGone) {
    for (const bool exited : {true, false}) {
        Harness x(std::nullopt, true);
        x.start();
        x.window_event(100ms, WindowEvent::Kind::CloseRequested);
        x.run_until(200ms);
        if (exited) {
            (*x.first_core_exit)();
        }
        x.run_threads();
        EXPECT_TRUE(x.sleeps.empty());
        EXPECT_THAT(x.exit_waits, ElementsAre(EXIT_DELAY + BROWSER_EXIT_WAIT));
        EXPECT_THAT(x.browser_exited, ElementsAre(exited));
        ASSERT_GE(x.j.calls.size(), 2u);
        EXPECT_THAT(std::vector<std::string>(x.j.calls.end() - 2, x.j.calls.end()),
                    ElementsAre("200 cleanup " + std::string(DATA_DIR), "200 exit 0"));
    }
}

TEST(Cleanup, RetiredCoreIsClearedReleasedAndCleanupRunsOnce) {
    Harness x;
    x.start();
    x.window_event(100ms, WindowEvent::Kind::CloseRequested);
    x.window_event(200ms, WindowEvent::Kind::Destroyed);
    x.h->on_loop_ended();
    x.h->release_retired_core();
    EXPECT_THAT(x.j.calls, ElementsAre("100 window.hide", "150 core.clear", "150 core.watch_exit",
                                       "150 core.release", "200 core.dropped",
                                       "200 cleanup " + std::string(DATA_DIR)));
    x.h.reset();
    EXPECT_EQ(x.cleanups.size(), 1u);
    EXPECT_EQ(x.j.calls.back(), "200 window.destroy");
}

TEST(Cleanup, WindowGoneBeforeTheNextPassStillClearsAndReleasesOnce) {
    Harness x;
    x.start();
    x.window_event(100ms, WindowEvent::Kind::CloseRequested);
    x.h->on_window_event({WindowEvent::Kind::Destroyed});
    x.run_until(300ms);
    EXPECT_THAT(x.j.calls, ElementsAre("100 window.hide", "100 core.clear", "100 core.release",
                                       "100 core.dropped", "100 cleanup " + std::string(DATA_DIR)));
}

TEST(Cleanup, DiscardedHandlerDropsCoresWithoutReleasingThenDestroysWindow) {
    Harness x;
    x.start();
    x.h->on_loop_ended(); // no retired core: only the cleanup command
    EXPECT_THAT(x.j.calls, ElementsAre("0 cleanup " + std::string(DATA_DIR)));
    x.h.reset();
    EXPECT_THAT(x.j.calls, ElementsAre("0 cleanup " + std::string(DATA_DIR), "0 core.dropped",
                                       "0 window.destroy"));
}

// The wait mode follows the state after whatever event came last.
struct WaitCase {
    const char* name;
    std::function<void(Harness&)> events;
    std::function<WaitMode(const Harness&)> expected;
};

TEST(WaitMode, AfterEveryKindOfEvent) {
    const auto until = [](int t) {
        return [t](const Harness& x) { return WaitMode::wait_until(x.at(ms(t))); };
    };
    const auto wait = [](const Harness&) { return WaitMode::wait(); };
    const auto poll = [](const Harness&) { return WaitMode::poll(); };
    using K = WindowEvent::Kind;
    const WaitCase cases[] = {
        {"loop start", [](Harness&) {}, until(1200)},
        {"event before deadline",
         [](Harness& x) {
             x.run_until(100ms);
             x.h->on_wake(WakeCause::EventBeforeDeadline);
         },
         until(1200)},
        {"network while hidden", [](Harness& x) { x.deliver(100ms, NetworkChanged{false}); },
         until(1200)},
        {"page loaded", [](Harness& x) { x.deliver(100ms, PageLoaded{}); }, until(1200)},
        {"retry", [](Harness& x) { x.deliver(100ms, Retry{}); }, until(1200)},
        {"open url", [](Harness& x) { x.deliver(100ms, OpenUrl{"https://a.test/"}); }, until(1200)},
        {"paste", [](Harness& x) { x.deliver(100ms, Paste{}); }, until(1200)},
        {"resized", [](Harness& x) { x.window_event(100ms, K::Resized); }, until(1200)},
        {"moved", [](Harness& x) { x.window_event(100ms, K::Moved); }, until(1200)},
        {"home deadline while hidden", [](Harness& x) { x.run_until(1200ms); }, until(2500)},
        {"reveal deadline", [](Harness& x) { x.run_until(2500ms); }, wait},
        {"home started", [](Harness& x) { x.deliver(1300ms, PageLoaded{}); }, wait},
        {"network after home",
         [](Harness& x) {
             x.run_until(2600ms);
             x.deliver(2700ms, NetworkChanged{false});
         },
         wait},
        {"close", [](Harness& x) { x.window_event(100ms, K::CloseRequested); }, poll},
        {"destroyed while closing",
         [](Harness& x) {
             x.window_event(100ms, K::CloseRequested);
             x.h->on_window_event({K::Destroyed});
         },
         poll},
        {"poll pass while closing",
         [](Harness& x) {
             x.window_event(100ms, K::CloseRequested);
             x.run_until(3000ms);
         },
         poll},
    };
    for (const auto& c : cases) {
        Harness x;
        x.start();
        c.events(x);
        EXPECT_EQ(x.h->wait_mode(), c.expected(x)) << c.name;
    }
}

} // namespace
} // namespace qmk::test
