#pragma once
// The browser core hosted in a window: created once on the main thread (an STA with a
// message pump), it follows the window's size, position, minimising and activation, turns
// WebView2's events into the web-view contract's plain values and carries out the
// contract's operations on the core (navigating, showing text, running scripts, the
// ordered release).
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/new_window_request.hpp"
#include "platform/result.hpp"
#include "platform/web_view.hpp"
#include "platform/win32/main_thread_tasks_win.hpp"

namespace qmk::wv2 {

// The portable configuration and what only this runtime takes: its browser arguments, the
// language of its own interface and how work runs after one of its events has returned.
struct WebViewConfig : qmk::WebViewConfig {
    std::wstring browser_arguments;
    std::wstring language;
    // Runs work after a runtime event has returned (a download's Save dialog): the event
    // loop's main-thread post. Left empty, the view keeps a queue of its own on this thread,
    // for use without the client's loop.
    win::TaskPoster post_task;
};

class WebView final : public CoreOps {
public:
    // Creates environment and controller inside `parent` and waits for each while
    // dispatching the thread's window messages; returns when the core is ready showing
    // `initial_html`, visible and focused, or with the first failure.
    static Result<std::unique_ptr<WebView>> create(HWND parent, const WebViewConfig& config,
                                                   WebViewEvents events);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    ~WebView() override;
    // Navigate, NavigateToString and ExecuteScript (its result not awaited).
    Status navigate(const std::string& url) override;
    Status show_text(const std::string& html) override;
    Status run_script(const std::string& script) override;
    // Source, and whether it is the page show_text last loaded; the runtime numbers no
    // documents, so the serial stays 0.
    CurrentDocument current_document() override;
    Status reload() override;
    // ClearBrowsingDataAll.
    void clear_browsing_data() override;
    void watch_browser_exit(std::function<void()> exited) override;
    // Closes the controller and releases the core's objects in order.
    void release() override;

    struct Parts;

private:
    explicit WebView(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

} // namespace qmk::wv2
