#pragma once
// The browser core of the Linux edition: a WebKitWebView filling the window. It turns the
// engine's signals into plain values for the client's handler bodies and carries out what
// the application asks of its browser core.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/window_gtk.hpp"
#include "platform/new_window_request.hpp"
#include "platform/result.hpp"

namespace qmk::gtk {

struct WebViewConfig {
    // The engine's data and cache folders live under it, so the cleanup takes everything.
    std::string data_dir;
    // Registered in this order, each run in every frame at document start.
    std::vector<std::string> document_scripts;
    // The first document, handed over as text.
    std::string initial_html;
};

// Sets the download's destination; the error when the engine refuses it.
using SaveDownloadAt = std::function<Status(const std::string& path)>;

// The handler bodies of the client, in plain values, all called on the main thread. The
// permission kinds are the numbers PermissionKind gives them.
struct WebViewEvents {
    // Every navigation the engine asks about: its address, whether the user's gesture
    // started it and the committed top-level document it would leave; false refuses it.
    std::function<bool(const std::string& url, bool user_gesture, const std::string& from)>
        navigation_starting;
    // The filter again at each top-level commit, for loads the engine began without asking;
    // false refuses the document. Logs only a refusal: the start was logged already.
    std::function<bool(const std::string& url)> commit_allowed;
    // A page asked for a new window; the engine gets none in any case.
    std::function<void(const NewWindowRequest& request)> new_window_requested;
    std::function<bool(int kind, const std::string& url)> permission_requested;
    std::function<void(bool finished, const std::string& source)> page_load;
    std::function<void(const std::string& text, const std::string& sender, bool own_page)>
        web_message;
    // Called from an idle callback after the engine's signal returned (the dialog is modal):
    // the download's address, the name the engine suggests and how to accept a path. A
    // download whose path was not accepted is cancelled.
    std::function<void(const std::string& url, const std::string& suggested,
                       const SaveDownloadAt& save)>
        download;
    // The web process ended; the kind in the numbers the core-recovery rule knows.
    std::function<void(int kind)> process_failed;
    std::function<void(const std::string& line)> log;
};

// What the Save dialog for a download shows.
inline constexpr const char* SAVE_DIALOG_TITLE = "保存下载的文件";

// The desktop's Save dialog over `parent`, in the XDG download folder with the name filled
// in; the chosen path, or nothing when cancelled.
std::optional<std::string> ask_save_path(GtkWindow* parent, const std::string& suggested_name);

// The committed top-level document at this moment: its address (empty before the first
// commit and for a refused document), whether it is the page last loaded with show_text,
// and a number that changes with every commit.
struct CurrentDocument {
    std::string source;
    bool own_page = false;
    std::uint64_t serial = 0;
};

class WebView final {
public:
    // Puts the view into `window` and starts it on config.initial_html.
    static Result<std::unique_ptr<WebView>> create(Window& window, const WebViewConfig& config,
                                                   WebViewEvents events);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    Status navigate(const std::string& url);
    Status show_text(const std::string& html);
    Status run_script(const std::string& script);
    CurrentDocument current_document();
    Status reload();
    void clear_browsing_data();
    void watch_browser_exit(std::function<void()> exited);
    void release();

    double zoom() const;

    struct Parts;

private:
    explicit WebView(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// The page side reaches the client through window.chrome.webview.postMessage, as on the
// other platform; this script, run first in the page's world, provides it, handing each
// message of the top frame to the client's bridge in a world of its own.
std::string_view ipc_shim_script();

} // namespace qmk::gtk
