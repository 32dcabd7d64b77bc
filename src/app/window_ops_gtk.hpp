#pragma once
// The handler's window operations carried out on the GTK window.
#include "app/toolkit_window_ops.hpp"
#include "platform/gtk/window_gtk.hpp"

namespace qmk {

using GtkWindowOps = ToolkitWindowOps<gtk::Window>;

} // namespace qmk
