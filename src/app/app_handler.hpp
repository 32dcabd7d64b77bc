#pragma once
// The event-loop handler: receives every toolkit event and every AppEvent on the main
// thread, owns AppState, and after each event tells the loop how long it may sleep. It
// never ends the loop; the process ends through the exit thread started at the close
// request.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/app_state.hpp"
#include "app/browser_exit_signal.hpp"
#include "events/app_event.hpp"
#include "platform/loop_handler.hpp"

namespace qmk {

inline constexpr std::chrono::milliseconds HOME_NAV_DELAY{1200};
inline constexpr std::chrono::milliseconds REVEAL_DELAY{2500};
inline constexpr std::chrono::milliseconds EXIT_DELAY{2000};
// How much longer than EXIT_DELAY the exit thread waits for the browser process to end.
inline constexpr std::chrono::milliseconds BROWSER_EXIT_WAIT{1000};

// Everything the handler needs from outside, so tests can replace each piece.
struct AppServices {
    std::function<MonoInstant()> now;
    // Used by the exit thread for its pause before the cleanup.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Starts `body` on a new detached thread; false when no thread could be started.
    std::function<bool(std::function<void()>)> start_thread;
    // One probe, one NetworkChanged posted through the given proxy copy (thread body).
    std::function<void(AppEventPoster)> retry_probe;
    // Starts the detached command that removes the data directory.
    std::function<void(const std::string&)> start_cleanup_command;
    std::function<void(int)> exit_process;
    // The system clipboard's text, or nothing when it holds none or cannot be read.
    std::function<std::optional<std::string>()> read_clipboard_text;
    // Exit thread: waits at most `limit` for the signal; true when it came.
    std::function<bool(BrowserExitSignal&, std::chrono::milliseconds limit)> wait_browser_exit;
    // Set where the cleanup runs in-process and can only start once the browser's processes
    // are gone anyway: the exit thread then ends as soon as they have, instead of pausing
    // EXIT_DELAY first (at most EXIT_DELAY + BROWSER_EXIT_WAIT, as before).
    bool exit_once_browser_gone = false;
    // A new core in the same window, set up exactly like the first one.
    std::function<Result<std::unique_ptr<CoreOps>>()> create_core;
    // The modal core-failure dialog with the reason; returns when the user closed it.
    std::function<void(const std::string& reason)> show_core_failure;
};

class AppHandler : public LoopHandler<AppEvent> {
public:
    AppHandler(AppState state, AppEventPoster proxy, AppServices services);
    // Only after the loop has ended: the cores are dropped without release(), the cleanup
    // command runs once, then the window is destroyed.
    ~AppHandler() override;
    AppHandler(const AppHandler&) = delete;
    AppHandler& operator=(const AppHandler&) = delete;

    void on_wake(WakeCause cause) override;
    void on_window_event(const WindowEvent& event) override;
    void on_user_event(AppEvent event) override;
    void on_loop_ended() override;
    WaitMode wait_mode() const override;

    const AppState& state() const { return state_; }

    // Step by step, for the close request and the end of the window or loop.
    void close_requested();
    void release_retired_core();
    void run_cleanup_once();

private:
    void handle_user_event(AppEvent& event);
    void poll_pass();
    void wind_down_retired_core();
    void core_failed(int kind);
    void recreate_core();
    void give_up_on_core(const std::string& reason);
    void start_retry_probe();
    void paste();
    void start_exit_thread();
    // Debug builds: every entry point runs on the thread that built the handler.
    void assert_main_thread() const;

    AppState state_;
    AppEventPoster proxy_; // only handed on to one-shot probe threads
    AppServices services_;
    // Shared with the exit thread, which waits for the retired core's browser to end.
    std::shared_ptr<BrowserExitSignal> browser_exit_ = std::make_shared<BrowserExitSignal>();
    std::thread::id main_thread_ = std::this_thread::get_id();
};

} // namespace qmk
