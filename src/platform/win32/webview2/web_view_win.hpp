#pragma once
// The browser core hosted in a window: created once on the main thread (an STA with a
// message pump), it follows the window's size, position, minimising and activation, turns
// WebView2's events into plain values for the client's handler bodies and offers the
// operations on the core the client needs (navigating, showing text, running scripts, the
// ordered release).
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/new_window_request.hpp"
#include "platform/result.hpp"
#include "platform/win32/main_thread_tasks_win.hpp"

namespace qmk::wv2 {

struct WebViewConfig {
    std::wstring user_data_folder;
    std::wstring browser_arguments;
    std::wstring language;
    // Registered in this order, each run in every new document before its own scripts.
    std::vector<std::string> document_scripts;
    // The first document, handed over as text.
    std::string initial_html;
    // Runs work after a runtime event has returned (a download's Save dialog): the event
    // loop's main-thread post. Left empty, the view keeps a queue of its own on this thread,
    // for use without the client's loop.
    win::TaskPoster post_task;
};

// Writes the download's result path to the runtime; the error when it refuses the path.
using SaveDownloadAt = std::function<Status(const std::string& path)>;

// The handler bodies of the client, in plain values. All are called on the main thread;
// an empty function leaves the runtime's default in force.
struct WebViewEvents {
    // The address of a top-level navigation; false cancels it.
    std::function<bool(const std::string& url)> navigation_starting;
    // A page asked for a new window; the request is refused afterwards in any case.
    std::function<void(const NewWindowRequest& request)> new_window_requested;
    // Permission kind (the runtime's numbers) and the requesting address; true allows.
    std::function<bool(int kind, const std::string& url)> permission_requested;
    // finished false: content started loading; true: the navigation completed. `source`
    // is the view's current address.
    std::function<void(bool finished, const std::string& source)> page_load;
    // A text message from the top-level document, the address of its sender and whether
    // the document the client loaded as text is the current one.
    std::function<void(const std::string& text, const std::string& sender, bool own_page)>
        web_message;
    // Runs after the event has returned (the download waits under a deferral meanwhile):
    // the download's address and the runtime's proposed path. Calling `save` with a path
    // saves there without the runtime's own download interface; a download whose path was
    // not accepted is cancelled.
    std::function<void(const std::string& url, const std::string& proposed_path,
                       const SaveDownloadAt& save)>
        download;
    // A process of the core failed (the runtime's failure-kind number). Called inside the
    // runtime's event: post, do not rebuild the core here.
    std::function<void(int kind)> process_failed;
    // A call inside event handling that the runtime refused, as a readable line.
    std::function<void(const std::string& line)> log;
};

// The top-level document at this moment: its address (WebView2 Source) and whether it is
// the page last loaded with show_text.
struct CurrentDocument {
    std::string source;
    bool own_page = false;
};

class WebView final {
public:
    // Creates environment and controller inside `parent` and waits for each while
    // dispatching the thread's window messages; returns when the core is ready showing
    // `initial_html`, visible and focused, or with the first failure.
    static Result<std::unique_ptr<WebView>> create(HWND parent, const WebViewConfig& config,
                                                   WebViewEvents events);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Navigate; the status says whether the core accepted the request.
    Status navigate(const std::string& url);
    // NavigateToString.
    Status show_text(const std::string& html);
    // ExecuteScript in the top-level document, its result not awaited.
    Status run_script(const std::string& script);
    CurrentDocument current_document();
    Status reload();
    // ClearBrowsingDataAll, not awaited, failures ignored.
    void clear_browsing_data();
    // Before release(): `exited` runs (on the main thread, inside the runtime's event) once
    // the core's browser processes have ended after the release, or at the release itself
    // when the runtime cannot tell.
    void watch_browser_exit(std::function<void()> exited);
    // Closes the controller and releases the core's objects in order. Called once.
    void release();

    struct Parts;

private:
    explicit WebView(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// COREWEBVIEW2_COLOR of #F7FAFD, opaque, as the runtime's environment variable wants it.
inline constexpr const wchar_t* DEFAULT_BACKGROUND_ARGB = L"FFF7FAFD";

} // namespace qmk::wv2
