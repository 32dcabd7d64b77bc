#pragma once
// Start-up's window-and-core step: the hidden, maximised main window with the browser core
// in it, starting on the loading page. On failure the user has already seen the error
// dialog and nothing is returned; start-up then ends.
#include <memory>
#include <optional>
#include <string>

#include "app/app_event.hpp"
#include "app/ports.hpp"
#include "platform/win32/event_loop_win.hpp"

namespace qmk {

struct WindowAndCore {
    std::unique_ptr<WindowOps> window;
    std::unique_ptr<CoreOps> core;
    std::string offline_html;
};

// The modal start-up message box: caption APP_TITLE, error icon, no owner window.
void show_error_dialog(const std::string& text);

// Main thread, once, after the loop exists and before it runs. `poster` posts to `loop`;
// the browser core's handlers take their own copies of it.
std::optional<WindowAndCore> create_window_and_core(win::EventLoop<AppEvent>& loop,
                                                    const std::string& data_dir,
                                                    const AppEventPoster& poster);

} // namespace qmk
