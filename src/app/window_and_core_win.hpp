#pragma once
// Start-up's window-and-core step: the hidden, maximised main window with the browser core
// in it, starting on the loading page. On failure the user has already seen the error
// dialog, nothing is returned and `failure` says which exit code start-up ends with.
#include <optional>
#include <string>

#include "app/client_start.hpp"
#include "app/exit_codes.hpp"
#include "events/app_event.hpp"
#include "platform/win32/event_loop_win.hpp"

namespace qmk {

// Main thread, once, after the loop exists and before it runs. `poster` posts to `loop`;
// the browser core's handlers take their own copies of it.
std::optional<WindowAndCore> create_window_and_core(win::EventLoop<AppEvent>& loop,
                                                    const std::string& data_dir,
                                                    const AppEventPoster& poster,
                                                    ExitCode& failure);

} // namespace qmk
