#pragma once
// The handler's window operations carried out on the toolkit's window.
#include <memory>
#include <utility>

#include "app/ports.hpp"
#include "platform/win32/window_win.hpp"

namespace qmk {

class ToolkitWindowOps : public WindowOps {
public:
    explicit ToolkitWindowOps(std::unique_ptr<win::Window> window) : window_(std::move(window)) {}
    void make_visible() override { window_->make_visible(); }
    void make_invisible() override { window_->make_invisible(); }
    void request_focus() override { window_->request_focus(); }
    void destroy() override { window_->destroy(); }
    win::Window& window() { return *window_; }

private:
    std::unique_ptr<win::Window> window_;
};

} // namespace qmk
