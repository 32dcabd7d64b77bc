#pragma once
// The browser core as the client sees it, whichever engine carries it: what it is started
// with, what it reports (plain values, on the main thread) and what the client may ask of
// it. Each edition's view implements this in its engine's terms; the client's handler and
// start-up know nothing else of the engine.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/new_window_request.hpp"
#include "platform/result.hpp"
#include "platform/rgb.hpp"

namespace qmk {

// The colour behind the site: the window's frame and the view before its first paint show
// it, so nothing flashes white while the core starts or resizes.
inline constexpr Rgb VIEW_BACKGROUND{0xF7, 0xFA, 0xFD};

// The permission kinds a page may ask for. The numbers are WebView2's, which the Windows
// view hands over unchanged; a newer runtime may report kinds not listed here, so any value
// of the underlying type is a valid PermissionKind.
enum class PermissionKind : int {
    Unknown = 0,
    Microphone = 1,
    Camera = 2,
    Geolocation = 3,
    Notifications = 4,
    OtherSensors = 5,
    ClipboardRead = 6,
    MultipleAutomaticDownloads = 7,
    FileReadWrite = 8,
    Autoplay = 9,
    LocalFonts = 10,
    MidiSystemExclusiveMessages = 11,
    WindowManagement = 12,
};

// Which process of the core failed. The numbers are WebView2's, as above; an engine with
// fewer processes reports the kinds it has (WebKitGTK's web process is the renderer).
enum class ProcessFailureKind : int {
    BrowserProcessExited = 0,
    RenderProcessExited = 1,
    RenderProcessUnresponsive = 2,
    FrameRenderProcessExited = 3,
    UtilityProcessExited = 4,
    SandboxHelperProcessExited = 5,
    GpuProcessExited = 6,
    PpapiPluginProcessExited = 7,
    PpapiBrokerProcessExited = 8,
    UnknownProcessExited = 9,
};

// What the client wants of the engine's own switches, one list for every engine. Each view
// applies the ones its engine has; a switch an engine lacks is one whose behaviour it
// already has (WebKitGTK shows no status bar and has no swipe navigation).
struct EngineSettings {
    bool developer_tools = false;
    bool status_bar = false;
    // The engine's context menu stays: the page's script reshapes it.
    bool default_context_menus = true;
    bool zoom_control = true;
    bool pinch_zoom = true;
    bool script = true;
    bool general_autofill = true;
    // A swipe would leave the page behind the user's back, without history buttons.
    bool swipe_navigation = false;
    // No page may turn part of the view into a title bar.
    bool non_client_regions = false;
    // Every window.open reaches the new-window handler, gesture or not, so the new-window
    // rule sees and logs each one instead of the engine dropping some silently.
    bool scripts_open_windows = true;
    // Reading the clipboard goes through the permission request (the site rule) or the
    // client's own paste, never straight from a script.
    bool script_clipboard_access = false;
    // The site plays its notification sounds without a click first.
    bool media_needs_user_gesture = false;
    Rgb background = VIEW_BACKGROUND;
};

struct WebViewConfig {
    // The engine's data and cache folders live under it, so the cleanup takes everything.
    std::string data_dir;
    // Registered in this order, each run in every new document before its own scripts.
    std::vector<std::string> document_scripts;
    // The first document, handed over as text.
    std::string initial_html;
    EngineSettings settings;
};

// Sets the download's destination; the error when the engine refuses the path.
using SaveDownloadAt = std::function<Status(const std::string& path)>;

// The handler bodies of the client, in plain values. All are called on the main thread; an
// empty function leaves the engine's default in force.
struct WebViewEvents {
    // A top-level navigation the engine asks about: its address, whether the user's gesture
    // started it and the committed top-level document it would leave (an engine that cannot
    // tell gives false and ""); false refuses it.
    std::function<bool(const std::string& url, bool user_gesture, const std::string& from)>
        navigation_starting;
    // The filter again at each top-level commit, for loads the engine began without asking
    // (an engine that asks about every load leaves it unused); false refuses the document.
    std::function<bool(const std::string& url)> commit_allowed;
    // A page asked for a new window; the engine gets none in any case.
    std::function<void(const NewWindowRequest& request)> new_window_requested;
    // The kind and the requesting address; true allows without a prompt.
    std::function<bool(PermissionKind kind, const std::string& url)> permission_requested;
    // finished false: content started loading; true: the navigation completed. `source`
    // is the view's current address.
    std::function<void(bool finished, const std::string& source)> page_load;
    // A text message from the top-level document, the address of its sender and whether
    // the document the client loaded as text is the current one.
    std::function<void(const std::string& text, const std::string& sender, bool own_page)>
        web_message;
    // Runs after the engine's event has returned (a Save dialog is modal): the download's
    // address, the name or path the engine proposes and how to accept a path. A download
    // whose path was not accepted is cancelled.
    std::function<void(const std::string& url, const std::string& proposed,
                       const SaveDownloadAt& save)>
        download;
    // A process of the core failed. Called inside the engine's event: post, do not rebuild
    // the core here.
    std::function<void(ProcessFailureKind kind)> process_failed;
    // A call inside event handling that the engine refused, as a readable line.
    std::function<void(const std::string& line)> log;
};

// The top-level document at this moment: its address and whether it is the page the client
// itself loaded as text. `serial` changes whenever the core replaces the document, even by
// one of the same address; a core that cannot tell leaves it 0.
struct CurrentDocument {
    std::string source;
    bool own_page = false;
    std::uint64_t serial = 0;
    bool operator==(const CurrentDocument&) const = default;
};

// What the client asks of its browser core; main thread only.
class CoreOps {
public:
    virtual ~CoreOps() = default;
    // Loads a web address; the status says whether the core accepted the request.
    virtual Status navigate(const std::string& url) = 0;
    // Shows a document given as text; current_document() marks it as the client's own.
    virtual Status show_text(const std::string& html) = 0;
    // Runs a script in the top-level document, its result not awaited.
    virtual Status run_script(const std::string& script) = 0;
    virtual CurrentDocument current_document() = 0;
    // Loads the current document again.
    virtual Status reload() = 0;
    // Clears everything the site stored, not awaited, failures ignored.
    virtual void clear_browsing_data() = 0;
    // Before release(): `exited` runs (on the main thread) once the core's processes have
    // ended after the release, or at the release itself when the engine cannot tell.
    virtual void watch_browser_exit(std::function<void()> exited) = 0;
    // Takes the view out of its window and releases the core's objects in order. Once.
    virtual void release() = 0;
};

} // namespace qmk
