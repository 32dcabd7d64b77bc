#pragma once
// Start-up's window-and-core step on GTK: the hidden main window, maximised when first
// shown, with the WebKitGTK view in it on the loading page. On failure the user has already
// seen the error dialog and nothing is returned; start-up then ends.
#include <optional>
#include <string>

#include "app/client_start.hpp"
#include "app/exit_codes.hpp"
#include "events/app_event.hpp"
#include "platform/gtk/event_loop_gtk.hpp"

namespace qmk {

// Main thread, once, after the loop exists and before it runs. The window behind the
// returned operations is a GtkWindowOps. On failure the user has seen the error dialog and
// `failure` says which exit code start-up ends with.
std::optional<WindowAndCore> create_window_and_core(gtk::EventLoop<AppEvent>& loop,
                                                    const std::string& data_dir,
                                                    const AppEventPoster& poster,
                                                    ExitCode& failure);

} // namespace qmk
