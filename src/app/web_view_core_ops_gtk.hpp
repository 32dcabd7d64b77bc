#pragma once
// The handler's core operations carried out on the WebKitGTK layer's view.
#include <memory>
#include <utility>

#include "app/ports.hpp"
#include "platform/gtk/web_view_gtk.hpp"

namespace qmk {

class WebViewCoreOps : public CoreOps {
public:
    explicit WebViewCoreOps(std::unique_ptr<gtk::WebView> view) : view_(std::move(view)) {}
    Status navigate(const std::string& url) override { return view_->navigate(url); }
    Status show_text(const std::string& html) override { return view_->show_text(html); }
    Status run_script(const std::string& script) override { return view_->run_script(script); }
    CurrentDocument current_document() override {
        gtk::CurrentDocument d = view_->current_document();
        return CurrentDocument{std::move(d.source), d.own_page, d.serial};
    }
    Status reload() override { return view_->reload(); }
    void clear_browsing_data() override { view_->clear_browsing_data(); }
    void watch_browser_exit(std::function<void()> exited) override {
        view_->watch_browser_exit(std::move(exited));
    }
    void release() override { view_->release(); }

private:
    std::unique_ptr<gtk::WebView> view_;
};

} // namespace qmk
