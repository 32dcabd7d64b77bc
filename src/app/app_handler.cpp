#include "app/app_handler.hpp"

#include <utility>

#include "app/network_reaction.hpp"
#include "app/reveal.hpp"
#include "content/page_message.hpp"
#include "content/paste_script.hpp"
#include "settings/diag_log.hpp"

namespace qmk {

AppHandler::AppHandler(AppState state, AppEventPoster proxy, AppServices services)
    : state_(std::move(state)), proxy_(std::move(proxy)), services_(std::move(services)) {}

AppHandler::~AppHandler() {
    // The loop is gone, so the cores' own shutdown could no longer be pumped: they are
    // dropped without release().
    state_.active_core.reset();
    state_.retired_core.reset();
    run_cleanup_once();
    if (state_.window) {
        state_.window->destroy();
    }
}

void AppHandler::on_wake(WakeCause cause) {
    switch (cause) {
    case WakeCause::LoopStart: {
        const MonoInstant t = services_.now();
        state_.home_nav_due = t + HOME_NAV_DELAY;
        state_.reveal_due = t + REVEAL_DELAY;
        diag_log("事件循环启动，等待首屏渲染");
        break;
    }
    case WakeCause::DeadlineReached:
    case WakeCause::Poll:
        check_deadlines(state_, services_.now(), state_.offline_html);
        break;
    case WakeCause::EventBeforeDeadline:
        break;
    }
}

void AppHandler::on_window_event(const WindowEvent& event) {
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
}

void AppHandler::on_user_event(AppEvent event) {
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
    }
}

void AppHandler::on_loop_ended() {
    release_retired_core();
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
    start_exit_thread();
}

void AppHandler::release_retired_core() {
    std::unique_ptr<CoreOps> core = std::move(state_.retired_core);
    if (core) {
        core->clear_browsing_data();
        core->release();
        core.reset(); // gone before the cleanup command starts on its folder
    }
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
    if (!is_trusted_page(doc.source, doc.own_page)) {
        diag_log("粘贴结果已丢弃：当前页面不是站点页面");
        return;
    }
    if (const auto script = paste_reply(services_.read_clipboard_text())) {
        (void)s.active_core->run_script(*script);
    }
}

// The exit thread owns copies of everything it uses: the handler may be gone before it
// wakes. It does not look at cleanup_done, so the command can start twice; the second run
// finds nothing left to delete.
void AppHandler::start_exit_thread() {
    auto body = [dir = state_.data_dir, sleep = services_.sleep,
                 cleanup = services_.start_cleanup_command, exit = services_.exit_process] {
        sleep(EXIT_DELAY);
        cleanup(dir);
        exit(0);
    };
    if (!services_.start_thread(body)) {
        // Without a thread the window would stay hidden and the loop poll for ever; the
        // same steps on this thread end the process just as surely.
        body();
    }
}

} // namespace qmk
