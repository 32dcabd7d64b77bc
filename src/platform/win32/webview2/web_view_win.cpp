#include "platform/win32/webview2/web_view_win.hpp"

#include <commctrl.h>

#include <cassert>
#include <cstdint>
#include <utility>

#include "platform/guarded.hpp"
#include "platform/text_document_timeline.hpp"
#include "platform/win32/co_task_string_win.hpp"
#include "platform/win32/com_apartment_win.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/error_text_win.hpp"
#include "platform/win32/main_thread_tasks_win.hpp"
#include "platform/win32/webview2/com_object.hpp"
#include "platform/win32/webview2/environment_options_win.hpp"
#include "platform/win32/webview2/message_pump_win.hpp"
#include "platform/win32/webview2/runtime_loader_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::wv2 {

using win::call_failed;
using win::ComPtr;

namespace {

constexpr UINT_PTR SUBCLASS_ID = 0x716d6b; // "qmk"

// Opaque, as the view's default background wants it.
COREWEBVIEW2_COLOR view_colour(Rgb c) {
    return COREWEBVIEW2_COLOR{255, c.r, c.g, c.b};
}

// "AARRGGBB", opaque, as the runtime's environment variable wants the colour. Written out
// by hand: the C library's formatted printing would bring its whole formatter into the
// executable for this one line.
std::wstring argb_text(Rgb c) {
    static constexpr wchar_t DIGITS[] = L"0123456789ABCDEF";
    std::wstring out = L"FF";
    for (const std::uint8_t channel : {c.r, c.g, c.b}) {
        out += DIGITS[channel >> 4];
        out += DIGITS[channel & 0xF];
    }
    return out;
}

// The runtime takes the autoplay rule as a browser argument only.
std::wstring browser_arguments(const WebViewConfig& config) {
    std::wstring out = config.browser_arguments;
    if (!config.settings.media_needs_user_gesture) {
        out += out.empty() ? L"" : L" ";
        out += L"--autoplay-policy=no-user-gesture-required";
    }
    return out;
}

BOOL flag(bool on) {
    return on ? TRUE : FALSE;
}

Status check(HRESULT hr, const char* what) {
    return SUCCEEDED(hr) ? Status::ok() : Status{call_failed(what, hr)};
}

// A string the runtime hands out; empty when the call failed.
template <class Getter> std::string read_string(Getter get) {
    win::CoTaskString text;
    return SUCCEEDED(get(text.put())) ? text.utf8() : std::string();
}

std::string source_of(ICoreWebView2* core) {
    return core ? read_string([&](LPWSTR* p) { return core->get_Source(p); }) : std::string();
}

// What an asynchronous completion handed back.
template <class T> struct Completion {
    bool done = false;
    HRESULT hr = E_FAIL;
    ComPtr<T> value;
    HRESULT finish(HRESULT result, T* v) {
        done = true;
        hr = result;
        value = ComPtr<T>::share(v);
        return S_OK;
    }
};

RECT client_rect(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return r;
}

// A download waiting under its deferral for the client's answer after the event.
struct PendingDownload {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    std::string url;
    std::string proposed;
};

} // namespace

struct WebView::Parts {
    using Remove = HRESULT (STDMETHODCALLTYPE ICoreWebView2_4::*)(EventRegistrationToken);
    struct Subscription {
        Remove remove;
        EventRegistrationToken token;
    };

    HWND parent = nullptr;
    DWORD thread = GetCurrentThreadId();
    WebViewEvents events;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller2> controller;
    ComPtr<ICoreWebView2_4> core;
    std::vector<Subscription> subscriptions;
    // Work that must wait until a runtime event has returned; `own_tasks` backs it for a
    // view created without the event loop's poster.
    win::TaskPoster post_task;
    std::shared_ptr<win::MainThreadTasks> own_tasks;
    // Tasks still waiting when the view is gone find this expired.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    bool minimised = false;
    bool subclassed = false;
    TextDocumentTimeline own_page; // the client's own pages are the ones it loads as text
    // The browser-exit watch: the environment must stay until its event has come.
    ComPtr<ICoreWebView2Environment5> exit_source;
    EventRegistrationToken exit_token{};
    // Run at the release when the runtime has no exit event to wait for.
    std::function<void()> exit_at_release;

    ~Parts() {
        shut_down();
        stop_exit_watch();
        environment.reset();
    }

    // Event tokens first (the core still answers), then close the controller, then let
    // go of the core and the controller; the environment too unless it still has to
    // report the browser's exit.
    void shut_down() {
        if (subclassed) {
            RemoveWindowSubclass(parent, &Parts::window_proc, SUBCLASS_ID);
            subclassed = false;
        }
        if (core) {
            for (const Subscription& s : subscriptions) {
                (core.get()->*s.remove)(s.token);
            }
        }
        subscriptions.clear();
        if (controller) {
            note(controller->Close(), "Close");
        }
        core.reset();
        controller.reset();
        if (!exit_source) {
            environment.reset();
        }
        if (exit_at_release) {
            std::function<void()> exited = std::move(exit_at_release);
            exit_at_release = nullptr;
            exited();
        }
    }

    void stop_exit_watch() {
        if (exit_source) {
            note(exit_source->remove_BrowserProcessExited(exit_token),
                 "remove_BrowserProcessExited");
            exit_source.reset();
        }
    }

    void watch_browser_exit(std::function<void()> exited) {
        ComPtr<ICoreWebView2Environment5> source;
        if (!environment || exit_source ||
            FAILED(environment.query(iid<ICoreWebView2Environment5>, source))) {
            // Without the event (an older runtime) nothing tells when the folder is free.
            exit_at_release = std::move(exited);
            return;
        }
        auto once = std::make_shared<std::function<void()>>(std::move(exited));
        auto h = make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
            [once](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                if (*once) {
                    std::function<void()> f = std::move(*once);
                    *once = nullptr;
                    f();
                }
                return S_OK;
            });
        const HRESULT hr = source->add_BrowserProcessExited(h.get(), &exit_token);
        if (FAILED(hr)) {
            note(hr, "add_BrowserProcessExited");
            exit_at_release = std::move(*once);
            return;
        }
        exit_source = std::move(source);
    }

    // A result that event handling cannot act on, but that must not vanish unseen.
    void note(HRESULT hr, const char* what) const {
        if (FAILED(hr) && events.log) {
            events.log(call_failed(what, hr).message);
        }
    }

    void move_focus() {
        if (controller) {
            note(controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), "MoveFocus");
        }
    }

    void log(const std::string& line) const {
        if (events.log) {
            events.log(line);
        }
    }

    void on_size(WPARAM kind) {
        if (!controller) {
            return;
        }
        if (kind == SIZE_MINIMIZED) {
            // The runtime's child window gets no message of its own here; an invisible
            // view stops rendering while nobody can see it.
            minimised = true;
            note(controller->put_IsVisible(FALSE), "put_IsVisible");
            return;
        }
        if (minimised) {
            minimised = false;
            note(controller->put_IsVisible(TRUE), "put_IsVisible");
        }
        note(controller->put_Bounds(client_rect(parent)), "put_Bounds");
    }

    static LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                        DWORD_PTR ref) {
        LRESULT result = 0;
        bool handled = false;
        run_guarded(
            [&] { handled = reinterpret_cast<Parts*>(ref)->handle(w, msg, wp, lp, result); });
        return handled ? result : DefSubclassProc(w, msg, wp, lp);
    }

    // True when the message has been answered (in `result`).
    bool handle(HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        switch (msg) {
        case WM_SIZE:
            on_size(wp);
            break;
        case WM_MOVE:
            if (controller) {
                note(controller->NotifyParentWindowPositionChanged(),
                     "NotifyParentWindowPositionChanged");
            }
            break;
        case WM_ACTIVATE:
            // The default handling gives the frame the keyboard focus on activation (Alt+Tab,
            // a taskbar click, the user coming back after the reveal could not take the
            // foreground), so the focus goes into the view only after it. Minimised, the
            // frame keeps no focus at all.
            result = DefSubclassProc(w, msg, wp, lp);
            if (LOWORD(wp) != WA_INACTIVE && HIWORD(wp) == 0) {
                move_focus();
            }
            return true;
        case WM_SETFOCUS:
            // Whatever gives the frame the focus (restoring, SetFocus of the toolkit), the
            // typing belongs to the page.
            result = DefSubclassProc(w, msg, wp, lp);
            move_focus();
            return true;
        case WM_NCDESTROY:
            RemoveWindowSubclass(w, &Parts::window_proc, SUBCLASS_ID);
            subclassed = false;
            break;
        default:
            break;
        }
        return false;
    }

    // ---- creation steps, in order --------------------------------------------------

    Status create_environment(const WebViewConfig& config) {
        // The apartment belongs to the thread's owner (the entry point); joining it here
        // would leave it unbalanced, and a thread in the wrong one cannot host the view.
        if (!win::in_single_threaded_apartment()) {
            return Error{"创建 WebView2 环境失败：当前线程不在单线程 COM 套间（STA）中"};
        }
        // Applied once by the runtime when it paints the view for the first time, before
        // any API call could; it avoids a white flash ahead of the first document.
        SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR",
                                argb_text(config.settings.background).c_str());

        auto options = make_environment_options(
            {browser_arguments(config), config.language, TARGET_BROWSER_VERSION});
        // The handler may outlive this call (a wait cut short), so what it writes lives
        // as long as the handler does.
        auto done = std::make_shared<Completion<ICoreWebView2Environment>>();
        auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [done](HRESULT hr, ICoreWebView2Environment* env) { return done->finish(hr, env); });
        if (Status s = start_environment_creation(win::to_wide(config.data_dir), options.get(),
                                                  handler.get());
            !s) {
            return s;
        }
        if (Status s = pump_until([&] { return done->done; }); !s) {
            return s;
        }
        if (FAILED(done->hr) || !done->value) {
            return call_failed("创建 WebView2 环境", FAILED(done->hr) ? done->hr : E_POINTER);
        }
        environment = std::move(done->value);
        return Status::ok();
    }

    Status create_controller() {
        auto done = std::make_shared<Completion<ICoreWebView2Controller>>();
        auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [done](HRESULT hr, ICoreWebView2Controller* c) { return done->finish(hr, c); });
        if (Status s = check(environment->CreateCoreWebView2Controller(parent, handler.get()),
                             "CreateCoreWebView2Controller");
            !s) {
            return s;
        }
        if (Status s = pump_until([&] { return done->done; }); !s) {
            return s;
        }
        if (FAILED(done->hr) || !done->value) {
            return call_failed("创建 WebView2 控制器", FAILED(done->hr) ? done->hr : E_POINTER);
        }
        ComPtr<ICoreWebView2Controller> plain = std::move(done->value);
        if (Status s = check(plain.query(iid<ICoreWebView2Controller2>, controller),
                             "ICoreWebView2Controller2");
            !s) {
            return s;
        }
        ComPtr<ICoreWebView2> base;
        if (Status s = check(controller->get_CoreWebView2(base.put()), "get_CoreWebView2"); !s) {
            return s;
        }
        return check(base.query(iid<ICoreWebView2_4>, core), "ICoreWebView2_4");
    }

    // The list's switches in the runtime's terms; the autoplay rule went with the browser
    // arguments.
    Status apply_settings(const EngineSettings& w) {
        ComPtr<ICoreWebView2Settings> s1;
        if (Status s = check(core->get_Settings(s1.put()), "get_Settings"); !s) {
            return s;
        }
        // Every setting below is required: an interface the runtime lacks counts as a
        // refusal. Swipe navigation, wanted off against the runtime's default, makes
        // ICoreWebView2Settings6 the newest one needed (see minimum_runtime_version.hpp).
        ComPtr<ICoreWebView2Settings6> s;
        if (Status st = check(s1.query(iid<ICoreWebView2Settings6>, s), "ICoreWebView2Settings6");
            !st) {
            return st;
        }
        struct Step {
            const char* name;
            HRESULT hr;
        };
        const Step steps[] = {
            {"put_IsStatusBarEnabled", s->put_IsStatusBarEnabled(flag(w.status_bar))},
            {"put_AreDefaultContextMenusEnabled",
             s->put_AreDefaultContextMenusEnabled(flag(w.default_context_menus))},
            {"put_IsZoomControlEnabled", s->put_IsZoomControlEnabled(flag(w.zoom_control))},
            {"put_IsPinchZoomEnabled", s->put_IsPinchZoomEnabled(flag(w.pinch_zoom))},
            {"put_AreDevToolsEnabled", s->put_AreDevToolsEnabled(flag(w.developer_tools))},
            {"put_IsScriptEnabled", s->put_IsScriptEnabled(flag(w.script))},
            {"put_IsGeneralAutofillEnabled",
             s->put_IsGeneralAutofillEnabled(flag(w.general_autofill))},
            {"put_IsSwipeNavigationEnabled",
             s->put_IsSwipeNavigationEnabled(flag(w.swipe_navigation))},
        };
        for (const Step& st : steps) {
            if (FAILED(st.hr)) {
                return call_failed(st.name, st.hr);
            }
        }
        // Non-client regions stay off, the runtime's own default: no page may turn part of
        // the view into a title bar. A runtime without the interface has none, which is the
        // same, so it is only set where present.
        ComPtr<ICoreWebView2Settings9> s9;
        if (SUCCEEDED(s1.query(iid<ICoreWebView2Settings9>, s9))) {
            if (Status st =
                    check(s9->put_IsNonClientRegionSupportEnabled(flag(w.non_client_regions)),
                          "put_IsNonClientRegionSupportEnabled");
                !st) {
                return st;
            }
        }
        if (Status st = check(controller->put_DefaultBackgroundColor(view_colour(w.background)),
                              "put_DefaultBackgroundColor");
            !st) {
            return st;
        }
        return check(controller->put_Bounds(client_rect(parent)), "put_Bounds");
    }

    // Registers `Adapt` for one event of the core and keeps the token for the release.
    template <class Handler, auto Add, auto Remove, auto Adapt> Status subscribe(const char* what) {
        auto h = make_handler<Handler>(
            [this](ICoreWebView2* sender, auto* args) { return (this->*Adapt)(sender, args); });
        EventRegistrationToken token{};
        const HRESULT hr = (core.get()->*Add)(h.get(), &token);
        if (FAILED(hr)) {
            return call_failed(what, hr);
        }
        subscriptions.push_back({Remove, token});
        return Status::ok();
    }

    // ---- the core's events, one adapter each: plain values in, the answer back -------

    HRESULT on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a);
    HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a);
    HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a);
    HRESULT on_permission(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* a);
    HRESULT on_content_loading(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*);
    HRESULT on_navigation_completed(ICoreWebView2* sender,
                                    ICoreWebView2NavigationCompletedEventArgs*);
    HRESULT on_download_starting(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a);
    HRESULT on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a);

    Status add_handlers();
    Status add_scripts(const std::vector<std::string>& scripts);

    Status show_text(const std::string& html) {
        const Status s =
            check(core->NavigateToString(win::to_wide(html).c_str()), "NavigateToString");
        if (s) {
            own_page.text_requested();
        }
        return s;
    }
    void answer_download(PendingDownload& download);
    void end_download(PendingDownload& download);
};

namespace {

using C = ICoreWebView2_4;
using P = WebView::Parts;

struct EventRow {
    const char* what;
    Status (P::*subscribe)(const char* what);
};

// In the order of registration.
const EventRow EVENTS[] = {
    {"add_WebMessageReceived",
     &P::subscribe<ICoreWebView2WebMessageReceivedEventHandler, &C::add_WebMessageReceived,
                   &C::remove_WebMessageReceived, &P::on_web_message>},
    {"add_NavigationStarting",
     &P::subscribe<ICoreWebView2NavigationStartingEventHandler, &C::add_NavigationStarting,
                   &C::remove_NavigationStarting, &P::on_navigation_starting>},
    {"add_NewWindowRequested",
     &P::subscribe<ICoreWebView2NewWindowRequestedEventHandler, &C::add_NewWindowRequested,
                   &C::remove_NewWindowRequested, &P::on_new_window>},
    {"add_PermissionRequested",
     &P::subscribe<ICoreWebView2PermissionRequestedEventHandler, &C::add_PermissionRequested,
                   &C::remove_PermissionRequested, &P::on_permission>},
    {"add_ContentLoading",
     &P::subscribe<ICoreWebView2ContentLoadingEventHandler, &C::add_ContentLoading,
                   &C::remove_ContentLoading, &P::on_content_loading>},
    {"add_NavigationCompleted",
     &P::subscribe<ICoreWebView2NavigationCompletedEventHandler, &C::add_NavigationCompleted,
                   &C::remove_NavigationCompleted, &P::on_navigation_completed>},
    {"add_DownloadStarting",
     &P::subscribe<ICoreWebView2DownloadStartingEventHandler, &C::add_DownloadStarting,
                   &C::remove_DownloadStarting, &P::on_download_starting>},
    {"add_ProcessFailed",
     &P::subscribe<ICoreWebView2ProcessFailedEventHandler, &C::add_ProcessFailed,
                   &C::remove_ProcessFailed, &P::on_process_failed>},
};

} // namespace

Status WebView::Parts::add_handlers() {
    for (const EventRow& e : EVENTS) {
        if (Status s = (this->*e.subscribe)(e.what); !s) {
            return s;
        }
    }
    return Status::ok();
}

HRESULT WebView::Parts::on_web_message(ICoreWebView2*,
                                       ICoreWebView2WebMessageReceivedEventArgs* a) {
    win::CoTaskString text;
    // Messages posted as anything but text do not reach the client.
    if (FAILED(a->TryGetWebMessageAsString(text.put())) || !text) {
        return S_OK;
    }
    const std::string sender = read_string([&](LPWSTR* p) { return a->get_Source(p); });
    if (events.web_message) {
        events.web_message(text.utf8(), sender, own_page.text_document_current());
    }
    return S_OK;
}

HRESULT WebView::Parts::on_navigation_starting(ICoreWebView2*,
                                               ICoreWebView2NavigationStartingEventArgs* a) {
    const std::string url = read_string([&](LPWSTR* p) { return a->get_Uri(p); });
    const bool allowed = !events.navigation_starting || events.navigation_starting(url, false, "");
    bool proceeds = allowed;
    if (!allowed) {
        const HRESULT hr = a->put_Cancel(TRUE);
        note(hr, "put_Cancel");
        // A cancellation the runtime did not take leaves the navigation going.
        proceeds = FAILED(hr);
    }
    own_page.navigation_starting(url, proceeds);
    return S_OK;
}

namespace {

// The address of the frame that asked, from runtimes that tell it (the arguments' third
// interface, SDK 1.0.2151.40); nothing from older ones. A runtime that has the interface and
// then gives no address gets an empty one, which proves nothing about where the request came
// from.
std::optional<std::string> source_frame_address(ICoreWebView2NewWindowRequestedEventArgs* a) {
    ComPtr<ICoreWebView2NewWindowRequestedEventArgs3> with_frame;
    if (FAILED(a->QueryInterface(iid<ICoreWebView2NewWindowRequestedEventArgs3>,
                                 with_frame.put_void()))) {
        return std::nullopt;
    }
    ComPtr<ICoreWebView2FrameInfo> frame;
    if (FAILED(with_frame->get_OriginalSourceFrameInfo(frame.put())) || !frame) {
        return std::string();
    }
    return read_string([&](LPWSTR* p) { return frame->get_Source(p); });
}

} // namespace

HRESULT WebView::Parts::on_new_window(ICoreWebView2* sender,
                                      ICoreWebView2NewWindowRequestedEventArgs* a) {
    NewWindowRequest r;
    r.url = read_string([&](LPWSTR* p) { return a->get_Uri(p); });
    BOOL user = FALSE;
    const HRESULT hr = a->get_IsUserInitiated(&user);
    note(hr, "get_IsUserInitiated");
    r.user_initiated = SUCCEEDED(hr) && user; // unknown counts as no gesture
    r.source = source_frame_address(a);
    r.top_document = source_of(sender);
    if (events.new_window_requested) {
        events.new_window_requested(r);
    }
    // Handled without a new window: the runtime opens none.
    note(a->put_Handled(TRUE), "put_Handled");
    return S_OK;
}

HRESULT WebView::Parts::on_permission(ICoreWebView2*,
                                      ICoreWebView2PermissionRequestedEventArgs* a) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(a->get_PermissionKind(&kind))) {
        return S_OK;
    }
    const std::string url = read_string([&](LPWSTR* p) { return a->get_Uri(p); });
    if (events.permission_requested &&
        events.permission_requested(static_cast<PermissionKind>(kind), url)) {
        note(a->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW), "put_State");
    }
    return S_OK;
}

HRESULT WebView::Parts::on_content_loading(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs*) {
    if (events.page_load) {
        events.page_load(false, source_of(sender));
    }
    return S_OK;
}

HRESULT WebView::Parts::on_navigation_completed(ICoreWebView2* sender,
                                                ICoreWebView2NavigationCompletedEventArgs*) {
    if (events.page_load) {
        events.page_load(true, source_of(sender));
    }
    return S_OK;
}

HRESULT WebView::Parts::on_download_starting(ICoreWebView2*,
                                             ICoreWebView2DownloadStartingEventArgs* a) {
    // No modal dialog inside a runtime event: the answer waits under a deferral until the
    // dialog has run, after this handler has returned.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(a->GetDeferral(deferral.put())) || !deferral) {
        note(a->put_Cancel(TRUE), "put_Cancel");
        return S_OK;
    }
    auto download = std::make_shared<PendingDownload>();
    download->args = ComPtr<ICoreWebView2DownloadStartingEventArgs>::share(a);
    download->deferral = std::move(deferral);
    ComPtr<ICoreWebView2DownloadOperation> op;
    if (SUCCEEDED(a->get_DownloadOperation(op.put())) && op) {
        download->url = read_string([&](LPWSTR* p) { return op->get_Uri(p); });
    }
    download->proposed = read_string([&](LPWSTR* p) { return a->get_ResultFilePath(p); });
    const bool posted = post_task([this, view = std::weak_ptr<int>(alive), download] {
        if (view.expired()) {
            // The view is gone: nobody is left to ask or to tell, but the runtime still
            // waits for the answer.
            (void)download->args->put_Cancel(TRUE);
            (void)download->deferral->Complete();
            return;
        }
        answer_download(*download);
    });
    if (!posted) {
        // Asking here, inside the event, is what the deferral exists to avoid.
        log("下载已取消：无法排入主线程的任务");
        end_download(*download);
    }
    return S_OK;
}

HRESULT WebView::Parts::on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    const HRESULT hr = a->get_ProcessFailedKind(&kind);
    if (FAILED(hr)) {
        note(hr, "get_ProcessFailedKind");
    } else if (events.process_failed) {
        events.process_failed(static_cast<ProcessFailureKind>(kind));
    }
    return S_OK;
}

// Saved only at a path the runtime has taken; anything else, a body that failed included,
// cancels the download rather than leaving it to the runtime's own interface. A view that
// has been released asks nobody.
void WebView::Parts::answer_download(PendingDownload& download) {
    ICoreWebView2DownloadStartingEventArgs& args = *download.args.get();
    bool saved = false;
    const SaveDownloadAt save = [&](const std::string& path) -> Status {
        const HRESULT hr = args.put_ResultFilePath(win::to_wide(path).c_str());
        if (FAILED(hr)) {
            return call_failed("put_ResultFilePath", hr);
        }
        saved = true;
        note(args.put_Handled(TRUE), "put_Handled");
        return Status::ok();
    };
    if (core && events.download) {
        run_guarded([&] { events.download(download.url, download.proposed, save); });
    }
    if (saved) {
        note(download.deferral->Complete(), "Complete");
    } else {
        end_download(download);
    }
}

// Cancelled, and the runtime told that the answer is final.
void WebView::Parts::end_download(PendingDownload& download) {
    note(download.args->put_Cancel(TRUE), "put_Cancel");
    note(download.deferral->Complete(), "Complete");
}

Status WebView::Parts::add_scripts(const std::vector<std::string>& scripts) {
    for (const std::string& script : scripts) {
        auto done = std::make_shared<Completion<IUnknown>>();
        auto handler =
            make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                [done](HRESULT hr, LPCWSTR) { return done->finish(hr, nullptr); });
        if (Status s = check(core->AddScriptToExecuteOnDocumentCreated(win::to_wide(script).c_str(),
                                                                       handler.get()),
                             "AddScriptToExecuteOnDocumentCreated");
            !s) {
            return s;
        }
        if (Status s = pump_until([&] { return done->done; }); !s) {
            return s;
        }
        if (FAILED(done->hr)) {
            return call_failed("注册页面脚本", done->hr);
        }
    }
    return Status::ok();
}

Result<std::unique_ptr<WebView>> WebView::create(HWND parent, const WebViewConfig& config,
                                                 WebViewEvents events) {
    auto parts = std::make_unique<Parts>();
    parts->parent = parent;
    parts->events = std::move(events);
    parts->post_task = config.post_task;
    if (!parts->post_task) {
        parts->own_tasks = win::MainThreadTasks::create();
        parts->post_task = parts->own_tasks->poster();
    }
    Parts& p = *parts;
    Status s = p.create_environment(config);
    if (s) {
        s = p.create_controller();
    }
    if (s) {
        // Without the subclass the view would not follow its window: that is a core that
        // cannot be set up.
        p.subclassed = SetWindowSubclass(parent, &Parts::window_proc, SUBCLASS_ID,
                                         reinterpret_cast<DWORD_PTR>(&p)) != FALSE;
        s = p.subclassed ? p.apply_settings(config.settings)
                         : Status{Error{"SetWindowSubclass 失败"}};
    }
    if (s) {
        s = p.add_handlers();
    }
    if (s) {
        s = p.add_scripts(config.document_scripts);
    }
    if (s) {
        s = p.show_text(config.initial_html);
    }
    if (s) {
        s = check(p.controller->put_IsVisible(TRUE), "put_IsVisible");
    }
    if (s) {
        s = check(p.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                  "MoveFocus");
    }
    if (!s) {
        return Error{s.message()}; // `parts` shuts down whatever was created
    }
    return std::unique_ptr<WebView>(new WebView(std::move(parts)));
}

WebView::WebView(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

WebView::~WebView() = default;

Status WebView::navigate(const std::string& url) {
    assert(GetCurrentThreadId() == parts_->thread);
    if (!parts_->core) {
        return Error{"内核已释放"};
    }
    return check(parts_->core->Navigate(win::to_wide(url).c_str()), "Navigate");
}

Status WebView::show_text(const std::string& html) {
    assert(GetCurrentThreadId() == parts_->thread);
    if (!parts_->core) {
        return Error{"内核已释放"};
    }
    return parts_->show_text(html);
}

CurrentDocument WebView::current_document() {
    return {source_of(parts_->core.get()), parts_->own_page.text_document_current(), 0};
}

Status WebView::run_script(const std::string& script) {
    assert(GetCurrentThreadId() == parts_->thread);
    if (!parts_->core) {
        return Error{"内核已释放"};
    }
    auto ignore = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    return check(parts_->core->ExecuteScript(win::to_wide(script).c_str(), ignore.get()),
                 "ExecuteScript");
}

Status WebView::reload() {
    assert(GetCurrentThreadId() == parts_->thread);
    if (!parts_->core) {
        return Error{"内核已释放"};
    }
    return check(parts_->core->Reload(), "Reload");
}

void WebView::clear_browsing_data() {
    assert(GetCurrentThreadId() == parts_->thread);
    if (!parts_->core) {
        return;
    }
    ComPtr<ICoreWebView2_13> c13;
    ComPtr<ICoreWebView2Profile> profile;
    ComPtr<ICoreWebView2Profile2> profile2;
    if (FAILED(parts_->core.query(iid<ICoreWebView2_13>, c13)) ||
        FAILED(c13->get_Profile(profile.put())) || !profile ||
        FAILED(profile.query(iid<ICoreWebView2Profile2>, profile2))) {
        return;
    }
    auto ignore =
        make_handler<ICoreWebView2ClearBrowsingDataCompletedHandler>([](HRESULT) { return S_OK; });
    profile2->ClearBrowsingDataAll(ignore.get());
}

void WebView::watch_browser_exit(std::function<void()> exited) {
    assert(GetCurrentThreadId() == parts_->thread);
    parts_->watch_browser_exit(std::move(exited));
}

void WebView::release() {
    assert(GetCurrentThreadId() == parts_->thread);
    parts_->shut_down();
}

} // namespace qmk::wv2
