#include "platform/gtk/web_view_gtk.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/committed_document.hpp"
#include "platform/posix/child_processes_posix.hpp"

namespace qmk::gtk {

namespace {

constexpr double ZOOM_STEP = 1.1;
constexpr double ZOOM_MIN = 0.25;
constexpr double ZOOM_MAX = 5.0;

std::string take_string(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

std::string view_uri(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

} // namespace

// The page world and the client's bridge meet in the document's events: the page's
// postMessage dispatches one on its own document, which the bridge, in a script world of
// its own in the top frame alone, hears. A frame's event goes to the frame's document,
// where no bridge listens.
#define QMK_BRIDGE_EVENT "qmk-webview-message"

std::string_view ipc_shim_script() {
    // Fixed before any page script runs, with what it calls taken at that moment, so a
    // page can neither put its own in place nor see another document's messages. In a
    // frame it does nothing, as the other platform's core delivers the top-level
    // document's messages only.
    return R"JS((function () {
  "use strict";
  try {
    var top = window === window.top;
    var apply = Reflect.apply;
    var dispatch = EventTarget.prototype.dispatchEvent;
    var Custom = CustomEvent;
    var stringify = JSON.stringify;
    var doc = document;
    var webview = Object.freeze({
      postMessage: function (message) {
        if (!top) {
          return;
        }
        var text = typeof message === "string" ? message : stringify(message);
        if (typeof text === "string") {
          apply(dispatch, doc, [new Custom(")JS" QMK_BRIDGE_EVENT R"JS(", { detail: text })]);
        }
      }
    });
    Object.defineProperty(window, "chrome", {
      value: Object.freeze({ webview: webview }),
      writable: false,
      configurable: false,
      enumerable: false
    });
  } catch (e) {}
})();)JS";
}

namespace {

// The script world the engine's message handler lives in: page scripts and frames have no
// window.webkit.messageHandlers.ipc of their own.
constexpr const char* BRIDGE_WORLD = "qmk-bridge";

// The top frame's bridge, in BRIDGE_WORLD. It stamps each message with the address of the
// document it runs in, read from that world's own location, which the page cannot change,
// so a message still in flight from a document the view has since left is known as such.
constexpr const char* BRIDGE_SCRIPT = R"JS((function () {
  "use strict";
  var handler = window.webkit.messageHandlers.ipc;
  document.addEventListener(")JS" QMK_BRIDGE_EVENT R"JS(", function (e) {
    if (typeof e.detail === "string") {
      handler.postMessage([String(location.href), e.detail]);
    }
  });
})();)JS";

#undef QMK_BRIDGE_EVENT

} // namespace

struct WebView::Parts {
    WebViewEvents events;
    GtkWindow* parent = nullptr;
    WebKitWebsiteDataManager* data = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebView* view = nullptr; // one reference of ours besides the window's
    CommittedDocument document;
    // The top-level load in progress has committed and its commit was allowed; a failed
    // one, a refused one and one turned into a download have not.
    bool load_committed = false;
    std::function<void()> exited;
    guint exit_poll = 0;
    bool released = false;

    ~Parts() {
        if (exit_poll) {
            g_source_remove(exit_poll);
        }
        drop();
    }
    void drop() {
        if (view) {
            gtk_widget_destroy(GTK_WIDGET(view));
            g_object_unref(view);
            view = nullptr;
        }
        if (content) {
            g_object_unref(content);
            content = nullptr;
        }
        if (context) {
            g_object_unref(context);
            context = nullptr;
        }
        if (data) {
            g_object_unref(data);
            data = nullptr;
        }
    }
    void log(const std::string& line) const {
        if (events.log) {
            events.log(line);
        }
    }
};

namespace {

using Parts = WebView::Parts;

gboolean on_navigation(WebKitPolicyDecision* decision, Parts& p) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    const bool proceeds = !p.events.navigation_starting ||
                          p.events.navigation_starting(url, gesture, p.document.current().source);
    if (!proceeds) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// A response the engine cannot show is a download, as in every desktop browser.
gboolean on_response(WebKitPolicyDecision* decision) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(r) &&
        !webkit_response_policy_decision_is_mime_type_supported(r)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer self) {
    auto& p = *static_cast<Parts*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return on_navigation(decision, p);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return FALSE; // answered in `create`, which window.open reaches too
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return on_response(decision);
    }
    return FALSE;
}

// Every request for a new window is refused; the handler may show a web address in this
// view instead. The engine names no asking frame, but the referrer on the request is the
// one it writes from the asking document (measured with 2.50: a framed page's own address,
// none for a rel=noreferrer link), so that stands for the source where there is one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto& p = *static_cast<Parts*>(self);
    if (!p.events.new_window_requested) {
        return nullptr;
    }
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    NewWindowRequest r;
    r.url = uri ? uri : "";
    r.user_initiated = webkit_navigation_action_is_user_gesture(action);
    if (referrer) {
        r.source = referrer;
    }
    // The committed document, never the address of a load that has only started: a foreign
    // page must not borrow the site's identity while a site load is on its way.
    r.top_document = p.document.current().source;
    p.events.new_window_requested(r);
    return nullptr;
}

PermissionKind permission_kind(WebKitPermissionRequest* r) {
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(r)) {
        return PermissionKind::ClipboardRead;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(r)) {
        return PermissionKind::Geolocation;
    }
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(r)) {
        return PermissionKind::Notifications;
    }
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(r)) {
        auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(r);
        return webkit_user_media_permission_is_for_video_device(m) ? PermissionKind::Camera
                                                                   : PermissionKind::Microphone;
    }
    return PermissionKind::Unknown;
}

// The engine names no requesting frame, so the committed top-level document's address
// stands for it, except for the clipboard: a frame of another origin would read what the
// user copied elsewhere. Nothing tells that request's frame, so it is denied; the client's
// own paste through its menu remains.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    auto& p = *static_cast<Parts*>(self);
    const PermissionKind kind = permission_kind(request);
    if (kind != PermissionKind::ClipboardRead && p.events.permission_requested &&
        p.events.permission_requested(kind, p.document.current().source)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    return FALSE; // the engine's default, which denies
}

// Shows nothing of a document the filter refuses at its commit (a load the engine began
// without asking, e.g. while the built-in page was still loading): it is replaced by an
// empty one at once.
void refuse_committed(Parts& p) {
    webkit_web_view_stop_loading(p.view);
    webkit_web_view_load_html(p.view, "", "about:blank");
}

void on_committed(Parts& p, const std::string& url) {
    // The second line behind decide-policy, which some loads never reach.
    const bool allowed = !p.events.commit_allowed || p.events.commit_allowed(url);
    p.document.committed(url, allowed);
    p.load_committed = allowed;
    if (!allowed) {
        refuse_committed(p);
    } else if (p.events.page_load) {
        p.events.page_load(false, url);
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto& p = *static_cast<Parts*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        p.load_committed = false;
        break;
    case WEBKIT_LOAD_COMMITTED:
        on_committed(p, view_uri(view));
        break;
    case WEBKIT_LOAD_FINISHED:
        // Only a load that replaced the document has finished one: a refused navigation,
        // a failed one and one that became a download leave the page as it was.
        if (p.load_committed && p.events.page_load) {
            p.events.page_load(true, p.document.current().source);
        }
        p.load_committed = false;
        break;
    default:
        break;
    }
}

// The bridge's [document address, message]; anything else did not come from it.
std::optional<std::pair<std::string, std::string>> bridge_message(JSCValue* value) {
    if (!jsc_value_is_array(value)) {
        return std::nullopt;
    }
    JSCValue* href = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* text = jsc_value_object_get_property_at_index(value, 1);
    std::optional<std::pair<std::string, std::string>> out;
    if (jsc_value_is_string(href) && jsc_value_is_string(text)) {
        out.emplace(take_string(jsc_value_to_string(href)), take_string(jsc_value_to_string(text)));
    }
    g_object_unref(href);
    g_object_unref(text);
    return out;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto& p = *static_cast<Parts*>(self);
    if (!p.events.web_message || !p.view) {
        return;
    }
    const auto message = bridge_message(webkit_javascript_result_get_js_value(result));
    // The sender is the committed document, and only when the message comes from it: one
    // sent by the document before, still on its way at the commit, is dropped.
    if (!message || !p.document.sent_by_current(message->first)) {
        return;
    }
    const CommittedDocument::Identity& sender = p.document.current();
    p.events.web_message(message->second, sender.source, sender.own_page);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer self) {
    auto& p = *static_cast<Parts*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !p.events.process_failed) {
        return;
    }
    // The web process is the page's renderer: the recovery rule gives its page back.
    p.events.process_failed(ProcessFailureKind::RenderProcessExited);
}

// The client's own menu is part of the page script; the engine's would offer reload,
// inspect and the like.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;
}

void zoom_by(WebKitWebView* view, double factor) {
    const double z = std::clamp(webkit_web_view_get_zoom_level(view) * factor, ZOOM_MIN, ZOOM_MAX);
    webkit_web_view_set_zoom_level(view, z);
}

gboolean on_scroll(GtkWidget* w, GdkEventScroll* e, gpointer) {
    if (!(e->state & GDK_CONTROL_MASK)) {
        return FALSE;
    }
    double dy = 0;
    if (e->direction == GDK_SCROLL_UP) {
        dy = -1;
    } else if (e->direction == GDK_SCROLL_DOWN) {
        dy = 1;
    } else if (e->direction == GDK_SCROLL_SMOOTH) {
        double dx = 0;
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
    }
    if (dy != 0) {
        zoom_by(WEBKIT_WEB_VIEW(w), dy < 0 ? ZOOM_STEP : 1 / ZOOM_STEP);
    }
    return TRUE;
}

gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer) {
    if (!(e->state & GDK_CONTROL_MASK)) {
        return FALSE;
    }
    switch (e->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        zoom_by(WEBKIT_WEB_VIEW(w), ZOOM_STEP);
        return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        zoom_by(WEBKIT_WEB_VIEW(w), 1 / ZOOM_STEP);
        return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(w), 1.0);
        return TRUE;
    default:
        return FALSE;
    }
}

struct PendingDownload {
    Parts* parts;
    WebKitDownload* download;
    std::string suggested;
};

// The Save dialog is modal: it runs from an idle callback, after the engine's signal.
gboolean ask_for_download(gpointer data) {
    auto* pending = static_cast<PendingDownload*>(data);
    WebKitDownload* d = pending->download;
    bool accepted = false;
    const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(d));
    if (pending->parts->events.download) {
        pending->parts->events.download(uri ? uri : "", pending->suggested,
                                        [&](const std::string& path) {
                                            // A path, not a file: URI, since 2.40 (the
                                            // oldest engine the build accepts is newer).
                                            webkit_download_set_destination(d, path.c_str());
                                            accepted = true;
                                            return Status::ok();
                                        });
    }
    if (!accepted) {
        webkit_download_cancel(d);
    }
    g_object_unref(d);
    delete pending;
    return G_SOURCE_REMOVE;
}

gboolean on_decide_destination(WebKitDownload* d, gchar* suggested, gpointer self) {
    auto* pending = new PendingDownload{static_cast<Parts*>(self), d, suggested ? suggested : ""};
    g_object_ref(d);
    g_idle_add(ask_for_download, pending);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* d, gpointer self) {
    webkit_download_set_allow_overwrite(d, TRUE); // the dialog has asked about replacing
    g_signal_connect(d, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

WebKitWebsiteDataManager* data_manager(const std::string& dir) {
    const std::string data = dir + "/data";
    const std::string cache = dir + "/cache";
    return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
}

WebKitUserScript* page_script(const std::string& source) {
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// The bridge first, in its own world and the top frame only; then the page world's scripts
// in every frame, the channel shim before the client's own.
void add_scripts(WebKitUserContentManager* m, const std::vector<std::string>& scripts) {
    std::vector<WebKitUserScript*> all{webkit_user_script_new_for_world(
        BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr)};
    all.push_back(page_script(std::string(ipc_shim_script())));
    for (const std::string& s : scripts) {
        all.push_back(page_script(s));
    }
    for (WebKitUserScript* script : all) {
        webkit_user_content_manager_add_script(m, script);
        webkit_user_script_unref(script);
    }
}

// The engine has no status bar, swipe navigation or non-client regions, and its context
// menu, zoom, pinch zoom, scripts and form filling are on by default; the other switches of
// the list are set here. Opening windows unasked, off, would make the engine drop requests
// by the same gesture flag (measured with 2.50: clicked _blank links and clicked window.open
// still arrive), but without a trace in the log.
void configure(WebKitWebView* view, const EngineSettings& wanted) {
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(s, wanted.developer_tools);
    webkit_settings_set_enable_javascript(s, wanted.script);
    webkit_settings_set_javascript_can_open_windows_automatically(s, wanted.scripts_open_windows);
    webkit_settings_set_javascript_can_access_clipboard(s, wanted.script_clipboard_access);
    webkit_settings_set_media_playback_requires_user_gesture(s, wanted.media_needs_user_gesture);
    const Rgb c = wanted.background;
    const GdkRGBA background{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
}

void connect(Parts& p) {
    g_signal_connect(p.view, "decide-policy", G_CALLBACK(on_decide_policy), &p);
    g_signal_connect(p.view, "create", G_CALLBACK(on_create), &p);
    g_signal_connect(p.view, "permission-request", G_CALLBACK(on_permission), &p);
    g_signal_connect(p.view, "load-changed", G_CALLBACK(on_load_changed), &p);
    g_signal_connect(p.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &p);
    g_signal_connect(p.view, "context-menu", G_CALLBACK(on_context_menu), &p);
    g_signal_connect(p.view, "scroll-event", G_CALLBACK(on_scroll), &p);
    g_signal_connect(p.view, "key-press-event", G_CALLBACK(on_key), &p);
    g_signal_connect(p.context, "download-started", G_CALLBACK(on_download_started), &p);
    g_signal_connect(p.content, "script-message-received::ipc", G_CALLBACK(on_script_message), &p);
}

} // namespace

WebView::WebView(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

WebView::~WebView() = default;

Result<std::unique_ptr<WebView>> WebView::create(Window& window, const WebViewConfig& config,
                                                 WebViewEvents events) {
    auto p = std::make_unique<Parts>();
    p->events = std::move(events);
    p->parent = window.gtk_window();
    p->data = data_manager(config.data_dir);
    p->context = webkit_web_context_new_with_website_data_manager(p->data);
    p->content = webkit_user_content_manager_new();
    if (!p->data || !p->context || !p->content) {
        return Error{"WebKit 网页环境创建失败"};
    }
    add_scripts(p->content, config.document_scripts);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(p->content, "ipc",
                                                                              BRIDGE_WORLD)) {
        return Error{"WebKit 消息通道注册失败"};
    }
    p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p->context,
                                           "user-content-manager", p->content, nullptr));
    if (!p->view) {
        return Error{"WebKit 网页视图创建失败"};
    }
    g_object_ref_sink(p->view);
    configure(p->view, config.settings);
    connect(*p);
    window.set_content(GTK_WIDGET(p->view));
    gtk_widget_show(GTK_WIDGET(p->view));
    std::unique_ptr<WebView> out(new WebView(std::move(p)));
    if (Status s = out->show_text(config.initial_html); !s) {
        return Error{s.message()};
    }
    gtk_widget_grab_focus(GTK_WIDGET(out->parts_->view));
    return out;
}

Status WebView::navigate(const std::string& url) {
    if (!parts_->view) {
        return Error{"内核已释放"};
    }
    webkit_web_view_load_uri(parts_->view, url.c_str());
    return Status::ok();
}

// The text gets a blank base address: the engine reports the document as about:blank,
// which marks it as the client's own page while it is current.
Status WebView::show_text(const std::string& html) {
    if (!parts_->view) {
        return Error{"内核已释放"};
    }
    parts_->document.text_requested();
    webkit_web_view_load_html(parts_->view, html.c_str(), "about:blank");
    return Status::ok();
}

Status WebView::run_script(const std::string& script) {
    if (!parts_->view) {
        return Error{"内核已释放"};
    }
    webkit_web_view_evaluate_javascript(parts_->view, script.c_str(), gssize(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return Status::ok();
}

CurrentDocument WebView::current_document() {
    if (!parts_->view) {
        return {};
    }
    const CommittedDocument::Identity& d = parts_->document.current();
    return {d.source, d.own_page, d.serial};
}

Status WebView::reload() {
    if (!parts_->view) {
        return Error{"内核已释放"};
    }
    webkit_web_view_reload(parts_->view);
    return Status::ok();
}

void WebView::clear_browsing_data() {
    if (parts_->data) {
        webkit_website_data_manager_clear(parts_->data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                                          nullptr, nullptr);
    }
}

void WebView::watch_browser_exit(std::function<void()> exited) {
    parts_->exited = std::move(exited);
}

// The engine's processes end once the view and its context are gone; they are our
// children, so their end shows in /proc. Checked every 50 ms on the main thread.
void WebView::release() {
    if (parts_->released) {
        return;
    }
    parts_->released = true;
    parts_->drop();
    if (!parts_->exited) {
        return;
    }
    parts_->exit_poll = g_timeout_add(
        50,
        [](gpointer self) -> gboolean {
            auto& p = *static_cast<Parts*>(self);
            // The engine's web and network processes are our children, and they hold files
            // in the data folder until they end.
            if (posix::has_running_children()) {
                return G_SOURCE_CONTINUE;
            }
            p.exit_poll = 0;
            auto exited = std::move(p.exited);
            exited();
            return G_SOURCE_REMOVE;
        },
        parts_.get());
}

double WebView::zoom() const {
    return parts_->view ? webkit_web_view_get_zoom_level(parts_->view) : 1.0;
}

} // namespace qmk::gtk
