#pragma once
// What the event-loop handler may do to the window and the browser core. The handler
// decides; these operations carry the decisions out. Production code implements them over
// Win32 and WebView2, tests over fakes. All calls happen on the main thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"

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

// The top-level document at this moment: its address (WebView2 Source) and whether it is
// the page the client itself loaded as text. `serial` changes whenever the core replaces
// the document, even by one of the same address; a core that cannot tell leaves it 0.
struct CurrentDocument {
    std::string source;
    bool own_page = false;
    std::uint64_t serial = 0;
    bool operator==(const CurrentDocument&) const = default;
};

class CoreOps {
public:
    virtual ~CoreOps() = default;
    // WebView2 Navigate. The status says whether the core accepted the request.
    virtual Status navigate(const std::string& url) = 0;
    // WebView2 NavigateToString.
    virtual Status show_text(const std::string& html) = 0;
    // WebView2 ExecuteScript in the top-level document, result not awaited.
    virtual Status run_script(const std::string& script) = 0;
    // WebView2 Source, and whether that document is the one show_text last loaded.
    virtual CurrentDocument current_document() = 0;
    // WebView2 Reload of the current document.
    virtual Status reload() = 0;
    // ICoreWebView2Profile2::ClearBrowsingDataAll, not awaited, failures ignored.
    virtual void clear_browsing_data() = 0;
    // Before release(): `exited` runs (on the main thread, inside the runtime's event) once
    // the core's browser processes have ended after the release, or at the release itself
    // when the runtime cannot tell.
    virtual void watch_browser_exit(std::function<void()> exited) = 0;
    // Closes the controller and releases the core's objects in order. Called once.
    virtual void release() = 0;
};

} // namespace qmk
