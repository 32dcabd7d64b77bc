#pragma once
// The handler's window operations carried out on the GTK window.
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "app/ports.hpp"
#include "platform/gtk/window_gtk.hpp"

namespace qmk {

class GtkWindowOps : public WindowOps {
public:
    explicit GtkWindowOps(std::unique_ptr<gtk::Window> w) : window_(std::move(w)) {}
    void make_visible() override { window_->make_visible(); }
    void make_invisible() override { window_->make_invisible(); }
    void request_focus() override { window_->request_focus(); }
    void destroy() override { window_->destroy(); }
    GtkWindow* gtk_window() { return window_->gtk_window(); }

private:
    std::unique_ptr<gtk::Window> window_;
};

} // namespace qmk
