#pragma once
// What an event loop tells its handler. Portable, so a handler can be driven by tests
// without a window system; both editions' loops (platform/win32/event_loop_win.hpp,
// platform/gtk/event_loop_gtk.hpp) call it through loop_client.hpp's adapter.
#include "platform/wait_mode.hpp"

namespace qmk {

struct WindowEvent {
    enum class Kind {
        CloseRequested, // the user asked to close; the window stays until destroyed
        Destroyed,      // the window is gone
        Resized,        // new client-area size in physical pixels (x = width, y = height)
        Moved,          // new position of the window's top-left corner on the screen
    };
    Kind kind;
    int x = 0;
    int y = 0;
    bool operator==(const WindowEvent&) const = default;
};

// Called on the loop's thread only, one call at a time; a call never overlaps another
// (events raised while a call runs are delivered after it returns).
template <class E> class LoopHandler {
public:
    virtual ~LoopHandler() = default;
    // Why the loop is running a pass: LoopStart exactly once, before anything else.
    virtual void on_wake(WakeCause cause) = 0;
    virtual void on_window_event(const WindowEvent& event) = 0;
    virtual void on_user_event(E event) = 0;
    // The loop has ended; nothing is delivered afterwards and posts fail.
    virtual void on_loop_ended() = 0;
    // Asked after every call above except on_loop_ended; the loop sleeps by the answer
    // it got last.
    virtual WaitMode wait_mode() const = 0;
};

} // namespace qmk
