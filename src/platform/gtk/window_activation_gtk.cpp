#include "platform/gtk/window_activation_gtk.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace qmk::gtk {

namespace {

// On Wayland a token helps only where the compositor offers the activation protocol (Weston,
// for one, does not): then the window can only be asked to show, and the compositor decides.
bool display_lacks_activation(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        return !gdk_wayland_display_query_registry(display, "xdg_activation_v1");
    }
#else
    (void)window;
#endif
    return false;
}

} // namespace

Activation present_with_activation(GtkWindow* window, const std::string& token) {
    if (token.empty()) {
        gtk_window_present(window);
        return Activation::NoToken;
    }
    const bool no_protocol = display_lacks_activation(window);
    if (!no_protocol) {
        // The startup id carries the token to the display: on Wayland through xdg-activation,
        // on X11 as the startup-notification id (with the launch's time stamp in it).
        gtk_window_set_startup_id(window, token.c_str());
    }
    gtk_window_present(window);
    return no_protocol ? Activation::NoProtocol : Activation::WithToken;
}

} // namespace qmk::gtk
