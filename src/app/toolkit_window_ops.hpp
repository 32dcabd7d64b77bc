#pragma once
// The handler's window operations carried out on an edition's toolkit window, which offers
// the same four under the same names.
#include <memory>
#include <utility>

#include "app/ports.hpp"

namespace qmk {

template <class Window> class ToolkitWindowOps : public WindowOps {
public:
    explicit ToolkitWindowOps(std::unique_ptr<Window> window) : window_(std::move(window)) {}
    void make_visible() override { window_->make_visible(); }
    void make_invisible() override { window_->make_invisible(); }
    void request_focus() override { window_->request_focus(); }
    void destroy() override { window_->destroy(); }
    Window& window() { return *window_; }

private:
    std::unique_ptr<Window> window_;
};

} // namespace qmk
