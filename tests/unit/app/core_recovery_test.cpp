// Failures of the browser core's processes: which failure gets which reaction, the limit
// on new cores, and what the handler does to the window and the cores for each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core_recovery.hpp"
#include "app/exit_codes.hpp"
#include "app_harness.hpp"
#include "platform/guarded.hpp"

namespace qmk::test {
namespace {

using ::testing::ElementsAre;

constexpr int BROWSER_EXITED = 0;
constexpr int RENDER_EXITED = 1;
constexpr int RENDER_UNRESPONSIVE = 2;

TEST(CoreRecovery, EachFailureKindGetsItsReactionAndTheBrowserOnlyThreeNewCores) {
    struct Case {
        int kind;
        int recreations;
        CoreRecovery expected;
    };
    const Case cases[] = {
        {BROWSER_EXITED, 0, CoreRecovery::RecreateCore},
        {BROWSER_EXITED, 2, CoreRecovery::RecreateCore},
        {BROWSER_EXITED, 3, CoreRecovery::GiveUp},
        {BROWSER_EXITED, 7, CoreRecovery::GiveUp},
        {RENDER_EXITED, 0, CoreRecovery::Reload},
        {RENDER_EXITED, 3, CoreRecovery::Reload}, // renderers are not limited
        {RENDER_UNRESPONSIVE, 0, CoreRecovery::Reload},
        {3, 0, CoreRecovery::None}, // a frame's renderer
        {4, 0, CoreRecovery::None}, // utility
        {5, 0, CoreRecovery::None}, // sandbox helper
        {6, 0, CoreRecovery::None}, // GPU
        {9, 0, CoreRecovery::None}, // unknown
        {42, 0, CoreRecovery::None},
        {-1, 0, CoreRecovery::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core_recovery(c.kind, c.recreations), c.expected)
            << "kind " << c.kind << " after " << c.recreations;
    }
}

// A harness whose home navigation has happened (online) at 1200 ms.
Harness& at_home(Harness& x) {
    x.start();
    x.deliver(100ms, PageLoaded{});
    x.run_until(1300ms);
    return x;
}

TEST(RenderFailure, ReloadsThePageShownOrShowsTheOfflinePageAgain) {
    struct Case {
        int kind;
        bool online;
        std::string expected;
    };
    for (const Case& c : {Case{RENDER_EXITED, true, "2000 core.reload"},
                          Case{RENDER_UNRESPONSIVE, true, "2000 core.reload"},
                          Case{RENDER_EXITED, false, std::string("2000 core.show ") + OFFLINE}}) {
        Harness x;
        at_home(x);
        if (!c.online) {
            x.deliver(1500ms, NetworkChanged{false});
        }
        x.deliver(2000ms, CoreFailed{c.kind});
        EXPECT_EQ(x.j.calls.back(), c.expected) << c.kind << " online " << c.online;
        EXPECT_EQ(log_lines().back(), "浏览器渲染进程退出，重新加载");
        EXPECT_EQ(x.cores_created, 0);
    }
}

TEST(RenderFailure, ARefusedReloadIsLogged) {
    Harness x("渲染进程未就绪");
    at_home(x);
    x.deliver(2000ms, CoreFailed{RENDER_EXITED});
    EXPECT_EQ(log_lines().back(), "重新加载失败：渲染进程未就绪");
}

TEST(OtherFailures, ChangeNothing) {
    Harness x;
    at_home(x);
    const auto calls = x.j.calls;
    const auto lines = log_lines();
    for (int kind : {3, 4, 5, 6, 7, 8, 9}) {
        x.deliver(2000ms, CoreFailed{kind});
    }
    EXPECT_EQ(x.j.calls, calls);
    EXPECT_EQ(log_lines(), lines);
}

TEST(BrowserFailure, NewCoreGoesHomeThreeTimesThenTheDialogAndACloseWithItsExitCode) {
    Harness x;
    at_home(x);
    x.deliver(2000ms, CoreFailed{BROWSER_EXITED});
    EXPECT_THAT(std::vector<std::string>(x.j.calls.end() - 4, x.j.calls.end()),
                ElementsAre("2000 core.release", "2000 core.dropped", "2000 create_core core2",
                            std::string("2000 core2.navigate ") + HOME));
    x.deliver(3000ms, CoreFailed{BROWSER_EXITED});
    x.deliver(4000ms, CoreFailed{BROWSER_EXITED});
    EXPECT_EQ(x.cores_created, 3);
    EXPECT_EQ(x.j.calls.back(), std::string("4000 core4.navigate ") + HOME);
    EXPECT_FALSE(x.h->state().closing);

    x.deliver(5000ms, CoreFailed{BROWSER_EXITED});
    EXPECT_EQ(x.cores_created, 3);
    ASSERT_EQ(x.dialogs.size(), 1u);
    EXPECT_THAT(std::vector<std::string>(x.j.calls.end() - 4, x.j.calls.end()),
                ElementsAre("5000 core4.release", "5000 core4.dropped",
                            "5000 dialog " + x.dialogs[0], "5000 window.hide"));
    EXPECT_TRUE(x.h->state().closing);
    EXPECT_EQ(x.threads.size(), 1u); // the exit thread, as for the user's close
    const auto lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "浏览器内核进程退出，重新创建内核"), 3);
    EXPECT_EQ(lines.back(), "收到关闭请求，开始收尾");
    // Nothing to wait for: that browser is gone already.
    x.run_threads();
    EXPECT_THAT(x.browser_exited, ElementsAre(true));
    // A health check can tell this end from the user's close.
    EXPECT_THAT(x.exits, ElementsAre(exit_code(ExitCode::CoreFailed)));
}

TEST(BrowserFailure, BeforeTheFirstHomeNavigationTheDeadlinesStillDecide) {
    Harness x;
    x.start();
    x.deliver(100ms, PageLoaded{});
    x.deliver(300ms, CoreFailed{BROWSER_EXITED});
    EXPECT_EQ(x.j.calls.back(), "300 create_core core2");
    x.run_until(1300ms);
    EXPECT_EQ(x.j.calls.back(), std::string("1200 core2.navigate ") + HOME);
}

TEST(BrowserFailure, OfflineTheNewCoreShowsTheOfflinePage) {
    Harness x;
    at_home(x);
    x.deliver(1500ms, NetworkChanged{false});
    x.deliver(2000ms, CoreFailed{BROWSER_EXITED});
    EXPECT_EQ(x.j.calls.back(), std::string("2000 core2.show ") + OFFLINE);
}

TEST(BrowserFailure, ANewCoreThatCannotBeMadeEndsInTheDialogWithItsReason) {
    Harness x;
    x.create_core_refuses = "创建 WebView2 控制器 失败：0x80004005";
    at_home(x);
    x.deliver(2000ms, CoreFailed{BROWSER_EXITED});
    EXPECT_THAT(x.dialogs, ElementsAre("创建 WebView2 控制器 失败：0x80004005"));
    EXPECT_TRUE(x.h->state().closing);
    EXPECT_FALSE(x.h->state().active_core);
    x.run_threads();
    EXPECT_THAT(x.exits, ElementsAre(exit_code(ExitCode::CoreFailed)));
}

TEST(BrowserFailure, WhileClosingIsLeftToTheCloseProcedure) {
    Harness x;
    at_home(x);
    x.window_event(2000ms, WindowEvent::Kind::CloseRequested);
    const auto lines = log_lines();
    x.deliver(2100ms, CoreFailed{BROWSER_EXITED});
    x.deliver(2200ms, CoreFailed{RENDER_EXITED});
    EXPECT_EQ(x.cores_created, 0);
    EXPECT_EQ(log_lines(), lines);
}

// The handler's entry points are a boundary: an exception from below is logged and the
// handler keeps working.
TEST(Boundary, ThrowingCoreIsLoggedAndTheHandlerGoesOn) {
    set_internal_error_sink([](const std::string& line) { diag_log(line); });
    Harness x(std::string(FakeCore::THROW));
    at_home(x);
    EXPECT_EQ(log_lines().back(), "内部错误：fake core failed");
    x.deliver(2000ms, OpenUrl{"https://home.test/other"});
    EXPECT_EQ(log_lines().back(), "内部错误：fake core failed");
    x.window_event(2100ms, WindowEvent::Kind::CloseRequested);
    EXPECT_TRUE(x.h->state().closing);
    EXPECT_EQ(x.threads.size(), 1u);
    set_internal_error_sink(nullptr);
}

TEST(Boundary, RunGuardedReportsEveryKindOfThrow) {
    static std::vector<std::string> seen;
    seen.clear();
    set_internal_error_sink([](const std::string& line) { seen.push_back(line); });
    EXPECT_TRUE(run_guarded([] {}));
    EXPECT_FALSE(run_guarded([] { throw std::runtime_error("坏了"); }));
    EXPECT_FALSE(run_guarded([] { throw 7; }));
    set_internal_error_sink(nullptr);
    EXPECT_FALSE(run_guarded([] { throw std::logic_error("nobody listens"); }));
    EXPECT_THAT(seen, ElementsAre("内部错误：坏了", "内部错误：未知异常"));
}

} // namespace
} // namespace qmk::test
