#include "app/app_handler.hpp"

#include <cassert>
#include <utility>

#include "app/core_recovery.hpp"
#include "app/exit_codes.hpp"
#include "app/home_navigation.hpp"
#include "app/network_reaction.hpp"
#include "app/reveal.hpp"
#include "content/page_message.hpp"
#include "content/paste_script.hpp"
#include "platform/guarded.hpp"
#include "settings/config.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

AppHandler::AppHandler(AppState state, AppEventPoster proxy, AppServices services)
    : state_(std::move(state)), proxy_(std::move(proxy)), services_(std::move(services)) {}

AppHandler::~AppHandler() {
    run_guarded([this] {
        // The loop is gone, so the cores' own shutdown could no longer be pumped: they are
        // dropped without release().
        state_.active_core.reset();
        state_.retired_core.reset();
        run_cleanup_once();
        if (state_.window) {
            state_.window->destroy();
        }
    });
}

void AppHandler::assert_main_thread() const {
    assert(std::this_thread::get_id() == main_thread_ && "AppHandler used off the main thread");
}

void AppHandler::on_wake(WakeCause cause) {
    assert_main_thread();
    run_guarded([&] {
        switch (cause) {
        case WakeCause::LoopStart: {
            const MonoInstant t = services_.now();
            state_.home_nav_due = t + HOME_NAV_DELAY;
            state_.reveal_due = t + REVEAL_DELAY;
            diag_log("事件循环启动，等待首屏渲染");
            break;
        }
        case WakeCause::DeadlineReached:
            check_deadlines(state_, services_.now(), state_.offline_html);
            break;
        case WakeCause::Poll:
            poll_pass();
            break;
        case WakeCause::EventBeforeDeadline:
            break;
        }
    });
}

void AppHandler::on_window_event(const WindowEvent& event) {
    assert_main_thread();
    run_guarded([&] {
        switch (event.kind) {
        case WindowEvent::Kind::CloseRequested:
            close_requested();
            break;
        case WindowEvent::Kind::Destroyed:
            release_retired_core();
            break;
        case WindowEvent::Kind::Resized:
        case WindowEvent::Kind::Moved:
            break;
        }
    });
}

void AppHandler::on_user_event(AppEvent event) {
    assert_main_thread();
    run_guarded([&] { handle_user_event(event); });
}

void AppHandler::handle_user_event(AppEvent& event) {
    AppState& s = state_;
    if (auto* n = std::get_if<NetworkChanged>(&event)) {
        react_to_network(s, n->online, services_.now());
    } else if (std::holds_alternative<Retry>(event)) {
        if (!s.closing) {
            start_retry_probe();
        }
    } else if (auto* o = std::get_if<OpenUrl>(&event)) {
        if (!s.closing && s.active_core) {
            (void)s.active_core->navigate(o->url); // a refusal is not logged
        }
    } else if (std::holds_alternative<PageLoaded>(event)) {
        if (!s.window_shown) {
            reveal_window(s);
            check_deadlines(s, services_.now(), s.offline_html);
        }
    } else if (std::holds_alternative<Paste>(event)) {
        paste();
    } else if (auto* f = std::get_if<CoreFailed>(&event)) {
        core_failed(f->kind);
    }
}

void AppHandler::on_loop_ended() {
    assert_main_thread();
    run_guarded([this] { release_retired_core(); });
}

void AppHandler::poll_pass() {
    if (state_.closing) {
        wind_down_retired_core();
    }
    check_deadlines(state_, services_.now(), state_.offline_html);
}

// Runs on the loop passes after the close request, never inside a runtime callback (the
// close request itself may arrive from one). First pass: clear, close and release the
// core's objects; the environment stays until the browser process has exited, since the
// runtime reports that exit through it. A later pass drops the environment as well.
void AppHandler::wind_down_retired_core() {
    AppState& s = state_;
    if (!s.retired_core) {
        return;
    }
    if (!s.retired_released) {
        s.retired_released = true;
        s.retired_core->clear_browsing_data();
        s.retired_core->watch_browser_exit([signal = browser_exit_] { signal->notify(); });
        s.retired_core->release();
    } else if (browser_exit_->exited()) {
        s.retired_core.reset();
    }
}

void AppHandler::core_failed(int kind) {
    AppState& s = state_;
    if (s.closing || !s.active_core) {
        return; // the close procedure takes the core down anyway
    }
    switch (core_recovery(kind, s.core_recreations)) {
    case CoreRecovery::None:
        break;
    case CoreRecovery::Reload: {
        diag_log("浏览器渲染进程退出，重新加载");
        // Offline, the page shown is the built-in offline page, which has no address to
        // reload; otherwise the document itself is loaded again.
        const Status st = (!s.online && s.home_nav_started)
                              ? s.active_core->show_text(s.offline_html)
                              : s.active_core->reload();
        if (!st) {
            diag_log("重新加载失败：" + st.message());
        }
        break;
    }
    case CoreRecovery::RecreateCore:
        recreate_core();
        break;
    case CoreRecovery::GiveUp:
        give_up_on_core("浏览器内核进程反复退出（已重新创建 " + std::to_string(s.core_recreations) +
                        " 次）");
        break;
    }
}

// The dead core cannot be repaired: its controller and web view are unusable. A new one
// takes its place in the same window; before the first home navigation the deadlines
// still decide what it shows after its loading page.
void AppHandler::recreate_core() {
    AppState& s = state_;
    diag_log("浏览器内核进程退出，重新创建内核");
    ++s.core_recreations;
    s.active_core->release();
    s.active_core.reset();
    Result<std::unique_ptr<CoreOps>> made =
        services_.create_core ? services_.create_core()
                              : Result<std::unique_ptr<CoreOps>>(Error{"无法重新创建内核"});
    if (!made) {
        give_up_on_core(made.message());
        return;
    }
    s.active_core = std::move(made.value());
    if (!s.home_nav_started) {
        return;
    }
    if (s.online) {
        navigate_home(s);
    } else {
        show_offline_page(s, s.offline_html);
    }
}

void AppHandler::give_up_on_core(const std::string& reason) {
    AppState& s = state_;
    diag_log("内核不可用，关闭客户端：" + reason);
    if (s.active_core) {
        // Its browser process is already gone: nothing to clear, nothing to wait for.
        s.active_core->release();
        s.active_core.reset();
    }
    if (services_.show_core_failure) {
        services_.show_core_failure(reason);
    }
    s.exit_code = exit_code(ExitCode::CoreFailed);
    close_requested();
}

WaitMode AppHandler::wait_mode() const {
    const AppState& s = state_;
    if (s.closing) {
        return WaitMode::poll();
    }
    if (s.home_nav_started) {
        return WaitMode::wait();
    }
    if (s.window_shown) {
        return WaitMode::wait_until(s.home_nav_due);
    }
    // While hidden nothing can happen at home_nav_due (the home page waits for the
    // reveal), so once it has passed the loop sleeps until reveal_due instead of waking
    // at once over and over for a deadline already met.
    const MonoInstant first = std::min(s.home_nav_due, s.reveal_due);
    const MonoInstant later = std::max(s.home_nav_due, s.reveal_due);
    return WaitMode::wait_until(services_.now() < first ? first : later);
}

void AppHandler::close_requested() {
    AppState& s = state_;
    if (s.closing) {
        return;
    }
    s.closing = true;
    diag_log("收到关闭请求，开始收尾");
    if (s.window) {
        s.window->make_invisible();
    }
    if (s.retired_core) {
        s.retired_core->release();
    }
    s.retired_core = std::move(s.active_core);
    s.retired_released = false;
    if (!s.retired_core) {
        browser_exit_->notify(); // no browser left to wait for
    }
    start_exit_thread();
}

void AppHandler::release_retired_core() {
    std::unique_ptr<CoreOps> core = std::move(state_.retired_core);
    if (core && !state_.retired_released) {
        core->clear_browsing_data();
        core->release();
    }
    core.reset(); // gone before the cleanup command starts on its folder
    run_cleanup_once();
}

void AppHandler::run_cleanup_once() {
    if (state_.cleanup_done) {
        return;
    }
    state_.cleanup_done = true;
    services_.start_cleanup_command(state_.data_dir);
}

void AppHandler::start_retry_probe() {
    // A probe that cannot get a thread is simply not run: the watcher keeps reporting.
    (void)services_.start_thread([probe = services_.retry_probe, proxy = proxy_] { probe(proxy); });
}

void AppHandler::paste() {
    AppState& s = state_;
    if (s.closing || !s.active_core) {
        return;
    }
    // The request came from a trusted page, but the top level may have moved on since:
    // the reply runs in whatever document is current, so the clipboard is not even read
    // for a page that may not have it.
    const CurrentDocument doc = s.active_core->current_document();
    if (!is_trusted_page(doc.source, doc.own_page, home_origin())) {
        diag_log("粘贴结果已丢弃：当前页面不是站点页面");
        return;
    }
    const std::optional<std::string> text = services_.read_clipboard_text();
    // Reading the clipboard can run the loop (the X selection is asked for and awaited), in
    // which the view may commit another document: the reply is for the one checked above.
    if (!s.active_core || s.active_core->current_document() != doc) {
        diag_log("粘贴结果已丢弃：当前页面不是站点页面");
        return;
    }
    if (const auto script = paste_reply(text)) {
        (void)s.active_core->run_script(*script);
    }
}

// The exit thread owns copies of everything it uses: the handler may be gone before it
// wakes. It does not look at cleanup_done, so the command can start twice; the second run
// finds nothing left to delete.
// The cleanup command deletes the data directory, which the browser process holds open
// until it has ended; it therefore also waits for that exit, but never long.
void AppHandler::start_exit_thread() {
    auto body = [dir = state_.data_dir, sleep = services_.sleep, wait = services_.wait_browser_exit,
                 signal = browser_exit_, cleanup = services_.start_cleanup_command,
                 exit = services_.exit_process, code = state_.exit_code,
                 early = services_.exit_once_browser_gone] {
        if (early && wait) {
            (void)wait(*signal, EXIT_DELAY + BROWSER_EXIT_WAIT);
        } else {
            sleep(EXIT_DELAY);
            if (wait) {
                (void)wait(*signal, BROWSER_EXIT_WAIT);
            }
        }
        cleanup(dir);
        exit(code);
    };
    if (!services_.start_thread(body)) {
        // Without a thread the window would stay hidden and the loop poll for ever; the
        // same steps on this thread end the process just as surely, after the core has
        // been taken down here instead of on the next pass.
        wind_down_retired_core();
        body();
    }
}

} // namespace qmk
