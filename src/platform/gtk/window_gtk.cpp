#include "platform/gtk/window_gtk.hpp"

#include <cstdio>

namespace qmk::gtk {

namespace {

// Whole images only: the incremental loader hands out a partly filled image for a cut file.
GdkPixbuf* decode_png(std::span<const std::uint8_t> png) {
    GInputStream* in = g_memory_input_stream_new_from_data(png.data(), gssize(png.size()), nullptr);
    GError* error = nullptr;
    GdkPixbuf* out = gdk_pixbuf_new_from_stream(in, nullptr, &error);
    g_object_unref(in);
    if (error) {
        g_error_free(error);
        if (out) {
            g_object_unref(out);
        }
        return nullptr;
    }
    return out;
}

// GDK leaves out of _NET_WM_ICON every image above the X server's request size, which a
// 512 x 512 logo exceeds (measured: the window then has no icon at all); scaled copies in
// the sizes desktops show are kept, and the window manager picks among them.
void set_icon_sizes(GtkWindow* win, GdkPixbuf* logo) {
    GList* sizes = nullptr;
    for (int side : {256, 128, 64, 48, 32, 16}) {
        if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(logo, side, side, GDK_INTERP_BILINEAR)) {
            sizes = g_list_append(sizes, scaled);
        }
    }
    gtk_window_set_icon_list(win, sizes);
    g_list_free_full(sizes, g_object_unref);
}

// The window's own background, so no white shows where the content has not painted yet.
void paint_background(GtkWidget* w, Rgb c) {
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", c.r, c.g, c.b);
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, css, -1, nullptr)) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(w),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(provider);
}

} // namespace

Window::Window(MainContextPump& loop) : loop_(loop) {}

Result<std::unique_ptr<Window>> Window::create(MainContextPump& loop, const WindowAttributes& a) {
    std::unique_ptr<Window> w(new Window(loop));
    w->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w->window_) {
        return Error{"gtk_window_new 失败"};
    }
    w->apply(a);
    g_signal_connect(w->window_, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(w->window_, "destroy", G_CALLBACK(on_destroy), w.get());
    g_signal_connect(w->window_, "configure-event", G_CALLBACK(on_configure), w.get());
    loop.window_created();
    return w;
}

void Window::apply(const WindowAttributes& a) {
    GtkWindow* win = GTK_WINDOW(window_);
    gtk_window_set_title(win, a.title.c_str());
    if (a.min_width > 0 || a.min_height > 0) {
        GdkGeometry g{};
        g.min_width = a.min_width;
        g.min_height = a.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_default_size(win, a.min_width > 0 ? a.min_width : 960,
                                a.min_height > 0 ? a.min_height : 620);
    if (a.background) {
        paint_background(window_, *a.background);
    }
    if (!a.icon.empty()) {
        set_icon(a.icon);
    }
}

void Window::set_icon(std::span<const std::uint8_t> png) {
    if (!window_) {
        return;
    }
    if (GdkPixbuf* icon = decode_png(png)) {
        set_icon_sizes(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
        has_icon_ = true;
    }
}

Window::~Window() {
    destroy();
}

// A close from the title bar, the window menu or Alt+F4 only asks; the handler decides
// when the window goes.
gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<Window*>(self)->loop_.window_event({WindowEvent::Kind::CloseRequested});
    return TRUE;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<Window*>(self);
    w->window_ = nullptr;
    w->loop_.window_event({WindowEvent::Kind::Destroyed});
    w->loop_.window_gone();
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
    auto* w = static_cast<Window*>(self);
    if (e->x != w->x_ || e->y != w->y_) {
        w->x_ = e->x;
        w->y_ = e->y;
        w->loop_.window_event({WindowEvent::Kind::Moved, e->x, e->y});
    }
    if (e->width != w->width_ || e->height != w->height_) {
        w->width_ = e->width;
        w->height_ = e->height;
        w->loop_.window_event({WindowEvent::Kind::Resized, e->width, e->height});
    }
    return FALSE;
}

void Window::maximise() {
    if (!window_) {
        return;
    }
    if (gtk_widget_get_visible(window_)) {
        gtk_window_maximize(GTK_WINDOW(window_));
    } else {
        maximise_on_show_ = true;
    }
}

void Window::make_visible() {
    if (!window_) {
        return;
    }
    if (maximise_on_show_) {
        // Set before mapping, so the window manager places it maximised from the start.
        gtk_window_maximize(GTK_WINDOW(window_));
        maximise_on_show_ = false;
    }
    gtk_widget_show_all(window_);
}

void Window::make_invisible() {
    if (window_) {
        gtk_widget_hide(window_);
    }
}

void Window::request_focus() {
    if (!window_ || !gtk_widget_get_visible(window_)) {
        return;
    }
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) {
        return;
    }
    if (gtk_window_is_active(GTK_WINDOW(window_))) {
        return;
    }
    gtk_window_present(GTK_WINDOW(window_));
}

void Window::destroy() {
    if (window_) {
        gtk_widget_destroy(window_); // on_destroy clears window_
    }
}

void Window::set_content(GtkWidget* child) {
    if (!window_) {
        return;
    }
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_))) {
        gtk_container_remove(GTK_CONTAINER(window_), old);
    }
    gtk_container_add(GTK_CONTAINER(window_), child);
    if (gtk_widget_get_visible(window_)) {
        gtk_widget_show(child);
    }
}

} // namespace qmk::gtk
