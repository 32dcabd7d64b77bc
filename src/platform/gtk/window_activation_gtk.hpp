#pragma once
// Bringing the client's window forward for a later start of the client. Desktops that
// prevent focus stealing (every Wayland compositor, X11 window managers with startup
// notification) raise a window only for the launcher's activation token; GTK hands the token
// to the compositor's activation protocol (xdg-activation) or to startup notification.
#include <gtk/gtk.h>

#include <string>

namespace qmk::gtk {

enum class Activation {
    WithToken,  // presented with the launcher's token
    NoToken,    // the later start had no token: presented as far as the desktop allows
    NoProtocol, // Wayland without xdg-activation: the token cannot be used
};

// Presents `window` (main thread only), with `token` where there is one and the display can
// use it, and says which of the three it was.
Activation present_with_activation(GtkWindow* window, const std::string& token);

} // namespace qmk::gtk
