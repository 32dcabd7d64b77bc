#pragma once
// The event-loop handler's state. Main thread only, so it has no lock: background threads
// hold nothing of it but copies of the proxy or of the data directory.
#include <memory>
#include <string>

#include "app/ports.hpp"
#include "platform/wait_mode.hpp"

namespace qmk {

struct AppState {
    std::string data_dir;                  // given to the cleanup command
    std::unique_ptr<CoreOps> active_core;  // shows pages; emptied at the close request
    std::unique_ptr<CoreOps> retired_core; // kept from the close request until released
    MonoInstant home_nav_due{};            // earliest first home navigation
    MonoInstant reveal_due{};              // reveal even without a first render
    std::unique_ptr<WindowOps> window;
    bool home_nav_started = false;
    bool window_shown = false;
    bool online = true; // until a probe says otherwise
    bool closing = false;
    bool cleanup_done = false;
    std::string offline_html;
    // The retired core has been cleared and closed; it is dropped once its browser
    // process has exited.
    bool retired_released = false;
    int core_recreations = 0; // new cores built after a browser-process exit
    int exit_code = 0;        // what the process ends with (app/exit_codes.hpp)
};

} // namespace qmk
