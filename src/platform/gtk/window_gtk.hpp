#pragma once
// The one top-level window: an ordinary resizable desktop window, created hidden. Its
// events go to the handler of the loop it was created on; closing it from the title bar
// is only a request the handler answers.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/gtk/event_loop_gtk.hpp"
#include "platform/result.hpp"
#include "platform/rgb.hpp"

namespace qmk::gtk {

using Rgb = qmk::Rgb;

struct WindowAttributes {
    std::string title;                  // UTF-8
    std::span<const std::uint8_t> icon; // PNG bytes; empty: no icon of its own
    int min_width = 0;                  // smallest size in logical pixels; 0: none
    int min_height = 0;
    std::optional<Rgb> background; // the theme's colour when none is given
};

class Window {
public:
    static Result<std::unique_ptr<Window>> create(MainContextPump& loop, const WindowAttributes& a);
    ~Window(); // destroys the window if it still exists
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Maximised now if visible; a hidden window is shown maximised by make_visible.
    void maximise();
    void make_visible();
    void make_invisible();
    // Asks the window manager to raise the window and give it the keyboard focus; nothing
    // when it is minimised or already active.
    void request_focus();
    void destroy();
    // Puts `child` into the window as its whole content.
    void set_content(GtkWidget* child);
    // The window's icon from PNG bytes, in the sizes desktops show; bytes that do not
    // decode leave the window as it was. Nothing once the window is gone.
    void set_icon(std::span<const std::uint8_t> png);

    bool alive() const { return window_ != nullptr; }
    bool has_icon() const { return has_icon_; }
    GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

private:
    explicit Window(MainContextPump& loop);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self);
    void apply(const WindowAttributes& a);

    MainContextPump& loop_;
    GtkWidget* window_ = nullptr;
    bool has_icon_ = false;
    bool maximise_on_show_ = false;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

} // namespace qmk::gtk
