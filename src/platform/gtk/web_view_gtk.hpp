#pragma once
// The browser core of the Linux edition: a WebKitWebView filling the window, the web-view
// contract carried out on WebKitGTK. It turns the engine's signals into the contract's plain
// values and carries out what the client asks of its browser core.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/window_gtk.hpp"
#include "platform/new_window_request.hpp"
#include "platform/result.hpp"
#include "platform/web_view.hpp"

namespace qmk::gtk {

// The committed top-level document (current_document()) is the one the engine reported at
// its last commit: empty before the first and for a refused document, own_page while it is
// the page last loaded with show_text, and a serial that changes with every commit.
class WebView final : public CoreOps {
public:
    // Puts the view into `window` and starts it on config.initial_html.
    static Result<std::unique_ptr<WebView>> create(Window& window, const WebViewConfig& config,
                                                   WebViewEvents events);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    ~WebView() override;
    Status navigate(const std::string& url) override;
    Status show_text(const std::string& html) override;
    Status run_script(const std::string& script) override;
    CurrentDocument current_document() override;
    Status reload() override;
    void clear_browsing_data() override;
    void watch_browser_exit(std::function<void()> exited) override;
    void release() override;

    double zoom() const;

    struct Parts;

private:
    explicit WebView(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// The page side reaches the client through window.chrome.webview.postMessage, as on the
// other platform; this script, run first in the page's world, provides it, handing each
// message of the top frame to the client's bridge in a world of its own.
std::string_view ipc_shim_script();

} // namespace qmk::gtk
