#pragma once
// The handler's core operations carried out on the WebView2 layer's view.
#include <memory>
#include <utility>

#include "app/ports.hpp"
#include "platform/win32/webview2/web_view_win.hpp"

namespace qmk {

class WebViewCoreOps : public CoreOps {
public:
    explicit WebViewCoreOps(std::unique_ptr<wv2::WebView> view) : view_(std::move(view)) {}
    Status navigate(const std::string& url) override { return view_->navigate(url); }
    Status show_text(const std::string& html) override { return view_->show_text(html); }
    Status run_script(const std::string& script) override { return view_->run_script(script); }
    CurrentDocument current_document() override {
        wv2::CurrentDocument d = view_->current_document();
        return CurrentDocument{std::move(d.source), d.own_page};
    }
    Status reload() override { return view_->reload(); }
    void clear_browsing_data() override { view_->clear_browsing_data(); }
    void watch_browser_exit(std::function<void()> exited) override {
        view_->watch_browser_exit(std::move(exited));
    }
    void release() override { view_->release(); }

private:
    std::unique_ptr<wv2::WebView> view_;
};

} // namespace qmk
