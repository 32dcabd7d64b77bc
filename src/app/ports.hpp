#pragma once
// What the event-loop handler may do to the window and the browser core. The handler
// decides; these operations carry the decisions out. Each edition implements them over its
// toolkit's window and its engine's view (the core's side is the platform's web-view
// contract), tests over fakes. All calls happen on the main thread.
#include "platform/web_view.hpp"

namespace qmk {

class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual void make_visible() = 0;
    virtual void make_invisible() = 0;
    // Foreground plus keyboard focus; nothing when minimised or already foreground.
    virtual void request_focus() = 0;
    virtual void destroy() = 0;
};

} // namespace qmk
