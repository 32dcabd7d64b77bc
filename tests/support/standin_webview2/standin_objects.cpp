// The stand-in runtime's COM objects and its two entry points. Built from the client's own
// declarations, so a slot the client and the runtime disagree on shows up here as an
// "unused" journal line or a wrong call.
#include <objbase.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2/com_object.hpp"
#include "standin_runtime.hpp"

using qmk::win::ComPtr;
using qmk::wv2::ComObject;
using qmk::wv2::iid;

namespace standin {
namespace {

HRESULT unused(const char* name) {
    journal("unused", {name});
    return E_NOTIMPL;
}

#define SI_UNUSED(name, ...)                                                                       \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                                         \
        return unused(#name);                                                                      \
    }
#define SI_UNUSED_EVENT(name)                                                                      \
    SI_UNUSED(add_##name, IUnknown*, EventRegistrationToken*)                                      \
    SI_UNUSED(remove_##name, EventRegistrationToken)

// Calls the test has told to fail ("fail NAME" commands), so the client's handling of a
// refused answer can be seen.
std::set<std::string>& failing_calls() {
    static std::set<std::string> names;
    return names;
}

bool refused(const char* name) {
    if (failing_calls().count(name) == 0) {
        return false;
    }
    journal("refused", {name});
    return true;
}

HRESULT parse_hr(const std::string& s) {
    return static_cast<HRESULT>(std::stoul(s, nullptr, 0));
}

HRESULT out_string(const std::string& s, LPWSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = co_string(wide(s));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::string b(BOOL v) {
    return v ? "1" : "0";
}

// Base64 as the runtime reports a document handed over as text.
std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// Handlers registered for one event, by token.
template <class H> class EventList {
public:
    HRESULT add(const char* name, H* h, EventRegistrationToken* token) {
        if (!h || !token) {
            return E_POINTER;
        }
        token->value = ++next_;
        handlers_.emplace(token->value, ComPtr<H>::share(h));
        journal("call", {std::string("add_") + name, std::to_string(token->value)});
        return S_OK;
    }
    HRESULT remove(const char* name, EventRegistrationToken token) {
        const bool found = handlers_.erase(token.value) > 0;
        journal("call", {std::string("remove_") + name, std::to_string(token.value),
                         found ? "found" : "unknown"});
        return S_OK;
    }
    template <class Fn> void each(Fn fn) {
        std::vector<H*> copy;
        for (auto& [k, h] : handlers_) {
            copy.push_back(h.get());
        }
        for (H* h : copy) {
            fn(h);
        }
    }
    void clear() { handlers_.clear(); }

private:
    inline static std::int64_t next_ = 0;
    std::map<std::int64_t, ComPtr<H>> handlers_;
};

class Deferral final : public ComObject<Deferral, ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> on_complete) : on_complete_(std::move(on_complete)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (refused("Complete")) {
            return E_FAIL; // the runtime then never learns the answer
        }
        if (!on_complete_) {
            journal("note", {"deferral completed twice"});
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        auto f = std::move(on_complete_);
        on_complete_ = nullptr;
        f();
        return S_OK;
    }

private:
    std::function<void()> on_complete_;
};

// ---- settings, profile ---------------------------------------------------------------

class Settings final
    : public ComObject<Settings, ICoreWebView2Settings9, ICoreWebView2Settings,
                       ICoreWebView2Settings2, ICoreWebView2Settings3, ICoreWebView2Settings4,
                       ICoreWebView2Settings5, ICoreWebView2Settings6, ICoreWebView2Settings7,
                       ICoreWebView2Settings8> {
public:
    bool offers(REFIID riid) const {
        // A runtime older than 94 has none of the interfaces from Settings6 on.
        const bool before_94 = mode_flag("lack_settings6");
        for (const IID* later : {&iid<ICoreWebView2Settings6>, &iid<ICoreWebView2Settings7>,
                                 &iid<ICoreWebView2Settings8>}) {
            if (before_94 && IsEqualIID(riid, *later)) {
                return false;
            }
        }
        return !((before_94 || mode_flag("lack_settings9")) &&
                 IsEqualIID(riid, iid<ICoreWebView2Settings9>));
    }

#define SI_BOOL_SETTING(name, initial)                                                             \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override {                                       \
        if (!v)                                                                                    \
            return E_POINTER;                                                                      \
        *v = name##_;                                                                              \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {                                        \
        if (mode_value("fail_setting") == "put_" #name) {                                          \
            journal("setting", {#name, b(v), "refused"});                                          \
            return E_FAIL;                                                                         \
        }                                                                                          \
        name##_ = v;                                                                               \
        journal("setting", {#name, b(v)});                                                         \
        return S_OK;                                                                               \
    }                                                                                              \
    BOOL name##_ = initial;

    SI_BOOL_SETTING(IsScriptEnabled, TRUE)
    SI_BOOL_SETTING(IsWebMessageEnabled, TRUE)
    SI_BOOL_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
    SI_BOOL_SETTING(IsStatusBarEnabled, TRUE)
    SI_BOOL_SETTING(AreDevToolsEnabled, TRUE)
    SI_BOOL_SETTING(AreDefaultContextMenusEnabled, TRUE)
    SI_BOOL_SETTING(AreHostObjectsAllowed, TRUE)
    SI_BOOL_SETTING(IsZoomControlEnabled, TRUE)
    SI_BOOL_SETTING(IsBuiltInErrorPageEnabled, TRUE)
    SI_UNUSED(get_UserAgent, LPWSTR*)
    SI_UNUSED(put_UserAgent, LPCWSTR)
    SI_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
    SI_BOOL_SETTING(IsPasswordAutosaveEnabled, FALSE)
    SI_BOOL_SETTING(IsGeneralAutofillEnabled, TRUE)
    SI_BOOL_SETTING(IsPinchZoomEnabled, TRUE)
    SI_BOOL_SETTING(IsSwipeNavigationEnabled, TRUE)
    SI_UNUSED(get_HiddenPdfToolbarItems, Wv2Enum*)
    SI_UNUSED(put_HiddenPdfToolbarItems, Wv2Enum)
    SI_BOOL_SETTING(IsReputationCheckingRequired, TRUE)
    SI_BOOL_SETTING(IsNonClientRegionSupportEnabled, FALSE)
#undef SI_BOOL_SETTING
};

class Profile final : public ComObject<Profile, ICoreWebView2Profile2, ICoreWebView2Profile> {
public:
    SI_UNUSED(get_ProfileName, LPWSTR*)
    SI_UNUSED(get_IsInPrivateModeEnabled, BOOL*)
    SI_UNUSED(get_ProfilePath, LPWSTR*)
    SI_UNUSED(get_DefaultDownloadFolderPath, LPWSTR*)
    SI_UNUSED(put_DefaultDownloadFolderPath, LPCWSTR)
    SI_UNUSED(get_PreferredColorScheme, Wv2Enum*)
    SI_UNUSED(put_PreferredColorScheme, Wv2Enum)
    SI_UNUSED(ClearBrowsingData, COREWEBVIEW2_BROWSING_DATA_KINDS,
              ICoreWebView2ClearBrowsingDataCompletedHandler*)
    SI_UNUSED(ClearBrowsingDataInTimeRange, COREWEBVIEW2_BROWSING_DATA_KINDS, double, double,
              ICoreWebView2ClearBrowsingDataCompletedHandler*)
    HRESULT STDMETHODCALLTYPE
    ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* h) override {
        journal("call", {"ClearBrowsingDataAll"});
        auto held = std::make_shared<ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler>>(
            ComPtr<ICoreWebView2ClearBrowsingDataCompletedHandler>::share(h));
        schedule(30, [held] {
            if (*held) {
                (*held)->Invoke(S_OK);
            }
        });
        return S_OK;
    }
};

// ---- event arguments -----------------------------------------------------------------

class NavigationStartingArgs final
    : public ComObject<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::string uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return out_string(uri_, v); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        return v ? (*v = TRUE, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
        return v ? (*v = FALSE, S_OK) : E_POINTER;
    }
    SI_UNUSED(get_RequestHeaders, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
        return v ? (*v = cancel, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        if (refused("put_Cancel")) {
            return E_FAIL;
        }
        cancel = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        return v ? (*v = id_, S_OK) : E_POINTER;
    }
    BOOL cancel = FALSE;

private:
    std::string uri_;
    UINT64 id_;
};

class ContentLoadingArgs final
    : public ComObject<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
        return v ? (*v = FALSE, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        return v ? (*v = id_, S_OK) : E_POINTER;
    }

private:
    UINT64 id_;
};

class NavigationCompletedArgs final
    : public ComObject<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : ok_(ok), status_(status), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
        return v ? (*v = ok_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
        return v ? (*v = status_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        return v ? (*v = id_, S_OK) : E_POINTER;
    }

private:
    BOOL ok_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

class FrameInfo final : public ComObject<FrameInfo, ICoreWebView2FrameInfo> {
public:
    explicit FrameInfo(std::string source) : source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override { return out_string("", v); }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
        if (refused("FrameInfo.get_Source")) {
            return E_FAIL;
        }
        return out_string(source_, v);
    }

private:
    std::string source_;
};

// The request as the runtime raises it: who asked (a gesture or not, and the frame), and
// the answer the client gives. A `source` of nothing plays a runtime from before the source
// frame was reported: it offers neither newer interface of the arguments.
class NewWindowArgs final
    : public ComObject<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs3,
                       ICoreWebView2NewWindowRequestedEventArgs,
                       ICoreWebView2NewWindowRequestedEventArgs2> {
public:
    NewWindowArgs(std::string uri, bool user, std::optional<std::string> source)
        : uri_(std::move(uri)), user_(user), source_(std::move(source)) {}
    bool offers(REFIID riid) const {
        return source_ || !(IsEqualIID(riid, iid<ICoreWebView2NewWindowRequestedEventArgs2>) ||
                            IsEqualIID(riid, iid<ICoreWebView2NewWindowRequestedEventArgs3>));
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return out_string(uri_, v); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override {
        new_window = w != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override {
        return w ? (*w = nullptr, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        if (refused("put_Handled")) {
            return E_FAIL;
        }
        handled = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        return v ? (*v = handled, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        if (refused("get_IsUserInitiated")) {
            return E_FAIL;
        }
        return v ? (*v = user_, S_OK) : E_POINTER;
    }
    SI_UNUSED(GetDeferral, ICoreWebView2Deferral**)
    SI_UNUSED(get_WindowFeatures, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override { return out_string("", v); }
    HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** v) override {
        if (!v) {
            return E_POINTER;
        }
        *v = nullptr;
        if (refused("get_OriginalSourceFrameInfo")) {
            return E_FAIL;
        }
        *v = new FrameInfo(source_.value_or(""));
        return S_OK;
    }
    BOOL handled = FALSE;
    bool new_window = false;

private:
    std::string uri_;
    BOOL user_;
    std::optional<std::string> source_;
};

class PermissionArgs final
    : public ComObject<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::string uri)
        : kind_(kind), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return out_string(uri_, v); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* v) override {
        return v ? (*v = kind_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        return v ? (*v = TRUE, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* v) override {
        return v ? (*v = state, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE v) override {
        if (refused("put_State")) {
            return E_FAIL;
        }
        state = v;
        return S_OK;
    }
    SI_UNUSED(GetDeferral, ICoreWebView2Deferral**)
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::string uri_;
};

class WebMessageArgs final
    : public ComObject<WebMessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::string sender, std::string text, bool is_text)
        : sender_(std::move(sender)), text_(std::move(text)), is_text_(is_text) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return out_string(sender_, v); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
        return out_string(is_text_ ? "\"" + text_ + "\"" : text_, v);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
        if (!is_text_) {
            if (v) {
                *v = nullptr;
            }
            return E_INVALIDARG;
        }
        return out_string(text_, v);
    }

private:
    std::string sender_, text_;
    bool is_text_;
};

class DownloadOperation final
    : public ComObject<DownloadOperation, ICoreWebView2DownloadOperation> {
public:
    explicit DownloadOperation(std::string uri) : uri_(std::move(uri)) {}
    SI_UNUSED_EVENT(BytesReceivedChanged)
    SI_UNUSED_EVENT(EstimatedEndTimeChanged)
    SI_UNUSED_EVENT(StateChanged)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return out_string(uri_, v); }
    SI_UNUSED(get_ContentDisposition, LPWSTR*)
    SI_UNUSED(get_MimeType, LPWSTR*)
    SI_UNUSED(get_TotalBytesToReceive, INT64*)
    SI_UNUSED(get_BytesReceived, INT64*)
    SI_UNUSED(get_EstimatedEndTime, LPWSTR*)
    SI_UNUSED(get_ResultFilePath, LPWSTR*)
    SI_UNUSED(get_State, COREWEBVIEW2_DOWNLOAD_STATE*)
    SI_UNUSED(get_InterruptReason, Wv2Enum*)
    SI_UNUSED(Cancel)
    SI_UNUSED(Pause)
    SI_UNUSED(Resume)
    SI_UNUSED(get_CanResume, BOOL*)

private:
    std::string uri_;
};

class DownloadArgs final : public ComObject<DownloadArgs, ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadArgs(std::string uri, std::string proposed)
        : uri_(std::move(uri)), path(std::move(proposed)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
        if (!v) {
            return E_POINTER;
        }
        *v = new DownloadOperation(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
        return v ? (*v = cancel, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        if (refused("put_Cancel")) {
            return E_FAIL;
        }
        cancel = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override { return out_string(path, v); }
    // The runtime refuses a path it cannot write to (E_ACCESSDENIED).
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
        if (refused("put_ResultFilePath")) {
            return E_ACCESSDENIED;
        }
        path = utf8(v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        return v ? (*v = handled, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        if (refused("put_Handled")) {
            return E_FAIL;
        }
        handled = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** v) override {
        if (!v) {
            return E_POINTER;
        }
        deferred = true;
        ComPtr<DownloadArgs> self = ComPtr<DownloadArgs>::share(this);
        auto held = std::make_shared<ComPtr<DownloadArgs>>(std::move(self));
        *v = new Deferral([held] { (*held)->finish("deferral"); });
        return S_OK;
    }

    // The runtime reads the answer when the event returns, or at the deferral's Complete.
    void finish(const char* when) {
        journal("result", {"DownloadStarting", when, "cancel=" + b(cancel), "handled=" + b(handled),
                           "path=" + path});
        if (!cancel && handled && !path.empty()) {
            std::ofstream out(std::filesystem::path(wide(path)), std::ios::binary);
            out << "stand-in download of " << uri_ << "\n";
        }
    }

    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    bool deferred = false;

private:
    std::string uri_;

public:
    std::string path;
};

class ProcessFailedArgs final
    : public ComObject<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
        return v ? (*v = kind_, S_OK) : E_POINTER;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class BrowserExitedArgs final
    : public ComObject<BrowserExitedArgs, ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* v) override {
        return v ? (*v = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override {
        return v ? (*v = 4242, S_OK) : E_POINTER;
    }
};

// ---- the web view, its controller and the environment --------------------------------

class WebView;
WebView* g_view = nullptr;
COREWEBVIEW2_COLOR g_background{0, 255, 255, 255};
HWND g_area = nullptr;
// "hold_paint": the view's area stays unpainted (hidden), as the real runtime's surface is
// until it has caught up with a resize; the frame shows through.
bool g_hold_paint = false;

std::string g_painted_source;

LRESULT CALLBACK area_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(g_background.R, g_background.G, g_background.B));
        RECT r;
        GetClientRect(w, &r);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0x55, 0x66, 0x77));
        const std::wstring label = L"stand-in: " + wide(g_painted_source.substr(0, 120));
        TextOutW(dc, 12, 12, label.c_str(), static_cast<int>(label.size()));
        EndPaint(w, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND) {
        return 1;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

void parse_background_variable() {
    wchar_t buf[32];
    const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", buf, 32);
    journal("note", {"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", n ? utf8(buf) : "(unset)"});
    if (n == 8) {
        const unsigned long v = std::wcstoul(buf, nullptr, 16);
        g_background = {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
    }
}

class WebView final
    : public ComObject<WebView, ICoreWebView2_13, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3,
                       ICoreWebView2_4, ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7,
                       ICoreWebView2_8, ICoreWebView2_9, ICoreWebView2_10, ICoreWebView2_11,
                       ICoreWebView2_12> {
public:
    EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    EventList<ICoreWebView2ContentLoadingEventHandler> content_loading;
    EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    EventList<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
    EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
    EventList<ICoreWebView2DownloadStartingEventHandler> download_starting;
    EventList<ICoreWebView2ProcessFailedEventHandler> process_failed;
    std::string source = "about:blank";
    bool closed = false;
    int scripts = 0;
    UINT64 navigation_id = 0;

    void close() {
        closed = true;
        navigation_starting.clear();
        content_loading.clear();
        navigation_completed.clear();
        new_window_requested.clear();
        permission_requested.clear();
        web_message_received.clear();
        download_starting.clear();
        process_failed.clear();
    }

    ~WebView() { journal("note", {"web view released"}); }

    // NavigationStarting (cancellable), then ContentLoading, then NavigationCompleted,
    // each from the timer after the call has returned; a cancelled navigation completes
    // at once with failure and leaves the source as it was.
    void start_navigation(const std::string& reported_uri, const std::string& new_source) {
        const UINT64 id = ++navigation_id;
        schedule(20, [this, reported_uri, new_source, id] {
            if (closed) {
                return;
            }
            ComPtr<NavigationStartingArgs> a =
                ComPtr<NavigationStartingArgs>::adopt(new NavigationStartingArgs(reported_uri, id));
            navigation_starting.each([&](auto* h) { h->Invoke(this, a.get()); });
            journal("event",
                    {"NavigationStarting", reported_uri.substr(0, 200), "cancel=" + b(a->cancel)});
            if (a->cancel) {
                complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
                return;
            }
            source = new_source;
            g_painted_source = new_source;
            if (g_area) {
                InvalidateRect(g_area, nullptr, TRUE);
            }
            schedule(30, [this, id] {
                if (closed || id != navigation_id) {
                    return;
                }
                ComPtr<ContentLoadingArgs> c =
                    ComPtr<ContentLoadingArgs>::adopt(new ContentLoadingArgs(id));
                content_loading.each([&](auto* h) { h->Invoke(this, c.get()); });
                journal("event", {"ContentLoading", source});
                if (mode_flag("hang_loads")) {
                    journal("note", {"load never finishes", source});
                    return;
                }
                schedule(40, [this, id] {
                    if (!closed && id == navigation_id) {
                        complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
                    }
                });
            });
        });
    }

    void complete(bool ok, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id) {
        ComPtr<NavigationCompletedArgs> a =
            ComPtr<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(ok, status, id));
        navigation_completed.each([&](auto* h) { h->Invoke(this, a.get()); });
        journal("event", {"NavigationCompleted", source, "success=" + b(ok),
                          "status=" + std::to_string(status)});
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** s) override {
        journal("call", {"get_Settings"});
        if (!s) {
            return E_POINTER;
        }
        if (!settings_) {
            settings_ = ComPtr<Settings>::adopt(new Settings());
        }
        settings_->AddRef();
        *s = settings_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return out_string(source, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        const std::string u = utf8(uri);
        journal("call", {"Navigate", u});
        if (closed) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        if (u.find(':') == std::string::npos) {
            return E_INVALIDARG;
        }
        start_navigation(u, u);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        const std::string h = utf8(html);
        journal("call", {"NavigateToString", std::to_string(h.size()), h});
        if (closed) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        if (h.size() > 2 * 1024 * 1024) {
            return E_INVALIDARG;
        }
        start_navigation("data:text/html;charset=utf-8;base64," + base64(h), "about:blank");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return navigation_starting.add("NavigationStarting", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return navigation_starting.remove("NavigationStarting", t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return content_loading.add("ContentLoading", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        return content_loading.remove("ContentLoading", t);
    }
    SI_UNUSED_EVENT(SourceChanged)
    SI_UNUSED_EVENT(HistoryChanged)
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) override {
        return navigation_completed.add("NavigationCompleted", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return navigation_completed.remove("NavigationCompleted", t);
    }
    SI_UNUSED_EVENT(FrameNavigationStarting)
    SI_UNUSED_EVENT(FrameNavigationCompleted)
    SI_UNUSED_EVENT(ScriptDialogOpening)
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* h, EventRegistrationToken* t) override {
        return permission_requested.add("PermissionRequested", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
        return permission_requested.remove("PermissionRequested", t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return process_failed.add("ProcessFailed", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return process_failed.remove("ProcessFailed", t);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR js, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
        const int n = ++scripts;
        const std::string text = utf8(js);
        journal("script", {std::to_string(n), std::to_string(text.size()), text});
        auto held = std::make_shared<
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>>(
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(h));
        const bool fail = mode_value("fail_script") == std::to_string(n);
        schedule(10, [held, n, fail] {
            if (*held) {
                const std::wstring id = L"script-" + std::to_wstring(n);
                (*held)->Invoke(fail ? E_FAIL : S_OK, fail ? nullptr : id.c_str());
            }
        });
        return S_OK;
    }
    SI_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR js, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
        journal("call", {"ExecuteScript", utf8(js)});
        auto held = std::make_shared<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>>(
            ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(h));
        schedule(10, [held] {
            if (*held) {
                (*held)->Invoke(S_OK, L"null");
            }
        });
        return S_OK;
    }
    SI_UNUSED(CapturePreview, Wv2Enum, IStream*, IUnknown*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        journal("call", {"Reload", source});
        if (closed) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        start_navigation(source, source);
        return S_OK;
    }
    SI_UNUSED(PostWebMessageAsJson, LPCWSTR)
    SI_UNUSED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return web_message_received.add("WebMessageReceived", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
        return web_message_received.remove("WebMessageReceived", t);
    }
    SI_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    SI_UNUSED(get_BrowserProcessId, UINT32*)
    SI_UNUSED(get_CanGoBack, BOOL*)
    SI_UNUSED(get_CanGoForward, BOOL*)
    SI_UNUSED(GoBack)
    SI_UNUSED(GoForward)
    SI_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    SI_UNUSED(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return new_window_requested.add("NewWindowRequested", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return new_window_requested.remove("NewWindowRequested", t);
    }
    SI_UNUSED_EVENT(DocumentTitleChanged)
    SI_UNUSED(get_DocumentTitle, LPWSTR*)
    SI_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    SI_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
    SI_UNUSED(OpenDevToolsWindow)
    SI_UNUSED_EVENT(ContainsFullScreenElementChanged)
    SI_UNUSED(get_ContainsFullScreenElement, BOOL*)
    SI_UNUSED_EVENT(WebResourceRequested)
    SI_UNUSED(AddWebResourceRequestedFilter, LPCWSTR, Wv2Enum)
    SI_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR, Wv2Enum)
    SI_UNUSED_EVENT(WindowCloseRequested)
    // _2
    SI_UNUSED_EVENT(WebResourceResponseReceived)
    SI_UNUSED(NavigateWithWebResourceRequest, IUnknown*)
    SI_UNUSED_EVENT(DOMContentLoaded)
    SI_UNUSED(get_CookieManager, IUnknown**)
    SI_UNUSED(get_Environment, ICoreWebView2Environment**)
    // _3
    SI_UNUSED(TrySuspend, IUnknown*)
    SI_UNUSED(Resume)
    SI_UNUSED(get_IsSuspended, BOOL*)
    SI_UNUSED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, Wv2Enum)
    SI_UNUSED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
    // _4
    SI_UNUSED_EVENT(FrameCreated)
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
        return download_starting.add("DownloadStarting", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
        return download_starting.remove("DownloadStarting", t);
    }
    // _5 .. _12
    SI_UNUSED_EVENT(ClientCertificateRequested)
    SI_UNUSED(OpenTaskManagerWindow)
    SI_UNUSED(PrintToPdf, LPCWSTR, IUnknown*, IUnknown*)
    SI_UNUSED_EVENT(IsMutedChanged)
    SI_UNUSED(get_IsMuted, BOOL*)
    SI_UNUSED(put_IsMuted, BOOL)
    SI_UNUSED_EVENT(IsDocumentPlayingAudioChanged)
    SI_UNUSED(get_IsDocumentPlayingAudio, BOOL*)
    SI_UNUSED_EVENT(IsDefaultDownloadDialogOpenChanged)
    SI_UNUSED(get_IsDefaultDownloadDialogOpen, BOOL*)
    SI_UNUSED(OpenDefaultDownloadDialog)
    SI_UNUSED(CloseDefaultDownloadDialog)
    SI_UNUSED(get_DefaultDownloadDialogCornerAlignment, Wv2Enum*)
    SI_UNUSED(put_DefaultDownloadDialogCornerAlignment, Wv2Enum)
    SI_UNUSED(get_DefaultDownloadDialogMargin, POINT*)
    SI_UNUSED(put_DefaultDownloadDialogMargin, POINT)
    SI_UNUSED_EVENT(BasicAuthenticationRequested)
    SI_UNUSED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown*)
    SI_UNUSED_EVENT(ContextMenuRequested)
    SI_UNUSED_EVENT(StatusBarTextChanged)
    SI_UNUSED(get_StatusBarText, LPWSTR*)
    // _13
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** p) override {
        journal("call", {"get_Profile"});
        if (!p) {
            return E_POINTER;
        }
        *p = new Profile();
        return S_OK;
    }

private:
    ComPtr<Settings> settings_;
};

// The last controller of an environment has closed: its browser processes end a little
// later, and the environment reports that (defined with the environment below).
void browser_processes_ending(const ComPtr<ICoreWebView2Environment>& env);

class Controller final
    : public ComObject<Controller, ICoreWebView2Controller2, ICoreWebView2Controller> {
public:
    Controller(HWND parent, ComPtr<ICoreWebView2Environment> env) : env_(std::move(env)) {
        view_ = ComPtr<WebView>::adopt(new WebView());
        g_view = view_.get();
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = area_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QmkStandinWebViewArea";
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            RegisterClassW(&wc);
            registered = true;
        }
        g_area = CreateWindowExW(0, L"QmkStandinWebViewArea", L"", WS_CHILD, 0, 0, 0, 0, parent,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        return v ? (*v = visible_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        journal("call", {"put_IsVisible", b(v)});
        visible_ = v;
        if (g_area && !g_hold_paint) {
            ShowWindow(g_area, v ? SW_SHOWNA : SW_HIDE);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
        return r ? (*r = bounds_, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        if (refused("put_Bounds")) {
            return E_FAIL;
        }
        journal("call",
                {"put_Bounds", std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                   std::to_string(r.right) + "," + std::to_string(r.bottom)});
        bounds_ = r;
        if (g_area) {
            MoveWindow(g_area, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
        return S_OK;
    }
    SI_UNUSED(get_ZoomFactor, double*)
    SI_UNUSED(put_ZoomFactor, double)
    SI_UNUSED_EVENT(ZoomFactorChanged)
    SI_UNUSED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (refused("MoveFocus")) {
            return E_FAIL;
        }
        journal("call", {"MoveFocus", std::to_string(reason)});
        if (g_area) {
            SetFocus(g_area);
        }
        return S_OK;
    }
    SI_UNUSED_EVENT(MoveFocusRequested)
    SI_UNUSED_EVENT(GotFocus)
    SI_UNUSED_EVENT(LostFocus)
    SI_UNUSED_EVENT(AcceleratorKeyPressed)
    SI_UNUSED(get_ParentWindow, HWND*)
    SI_UNUSED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        journal("call", {"NotifyParentWindowPositionChanged"});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        journal("call", {"Close"});
        if (view_) {
            view_->close();
        }
        if (g_area) {
            DestroyWindow(g_area);
            g_area = nullptr;
        }
        if (env_) {
            browser_processes_ending(env_);
            env_.reset();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
        journal("call", {"get_CoreWebView2"});
        if (!v) {
            return E_POINTER;
        }
        view_->AddRef();
        *v = static_cast<ICoreWebView2*>(view_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) override {
        return c ? (*c = g_background, S_OK) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
        char text[16];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.A, c.R, c.G, c.B);
        journal("setting", {"DefaultBackgroundColor", text});
        g_background = c;
        if (g_area) {
            InvalidateRect(g_area, nullptr, TRUE);
        }
        return S_OK;
    }

    ~Controller() {
        journal("note", {"controller released"});
        if (g_view == view_.get()) {
            g_view = nullptr;
        }
    }

private:
    ComPtr<ICoreWebView2Environment> env_;
    ComPtr<WebView> view_;
    BOOL visible_ = FALSE;
    RECT bounds_{};
};

// Offers ICoreWebView2Environment5 (the browser-exit event) unless the mode says
// "lack_environment5", as an older runtime would.
class Environment final : public ComObject<Environment, ICoreWebView2Environment5,
                                           ICoreWebView2Environment, ICoreWebView2Environment2,
                                           ICoreWebView2Environment3, ICoreWebView2Environment4> {
public:
    bool offers(REFIID riid) const {
        return !(mode_flag("lack_environment5") &&
                 IsEqualIID(riid, iid<ICoreWebView2Environment5>));
    }
    // Tells this environment's lines apart from those of an earlier one still ending.
    const std::string serial = std::to_string(++count_);
    ~Environment() { journal("note", {"environment released", serial}); }
    EventList<ICoreWebView2BrowserProcessExitedEventHandler> browser_process_exited;

    SI_UNUSED(CreateWebResourceRequest, LPCWSTR, LPCWSTR, IStream*, LPCWSTR, IUnknown**)
    SI_UNUSED(CreateCoreWebView2CompositionController, HWND, IUnknown*)
    SI_UNUSED(CreateCoreWebView2PointerInfo, IUnknown**)
    SI_UNUSED(GetAutomationProviderForWindow, HWND, IUnknown**)
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
        ICoreWebView2BrowserProcessExitedEventHandler* h, EventRegistrationToken* t) override {
        return browser_process_exited.add("BrowserProcessExited", h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken t) override {
        return browser_process_exited.remove("BrowserProcessExited", t);
    }

private:
    inline static int count_ = 0;

public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(parent));
        journal("call",
                {"CreateCoreWebView2Controller", text, IsWindow(parent) ? "window" : "no window"});
        if (!h) {
            return E_POINTER;
        }
        auto held =
            std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(
                ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(h));
        const std::string fail = mode_value("fail_controller");
        auto self = std::make_shared<ComPtr<ICoreWebView2Environment>>(
            ComPtr<ICoreWebView2Environment>::share(this));
        schedule(40, [held, parent, fail, self] {
            if (!fail.empty()) {
                (*held)->Invoke(parse_hr(fail), nullptr);
                return;
            }
            ComPtr<Controller> c = ComPtr<Controller>::adopt(
                new Controller(parent, ComPtr<ICoreWebView2Environment>::share(self->get())));
            (*held)->Invoke(S_OK, c.get());
        });
        return S_OK;
    }
    SI_UNUSED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR, IUnknown**)
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
        return out_string(QMK_STANDIN_VERSION_TEXT, v);
    }
    SI_UNUSED_EVENT(NewBrowserVersionAvailable)
};

// "no_browser_exit": the browser never reports its end (a hung process);
// "browser_exit_ms=N": it ends N ms after the last controller closed (default 150).
void browser_processes_ending(const ComPtr<ICoreWebView2Environment>& env) {
    if (mode_flag("no_browser_exit")) {
        journal("note", {"browser process never exits"});
        return;
    }
    const std::string ms = mode_value("browser_exit_ms");
    auto held = std::make_shared<ComPtr<Environment>>(
        ComPtr<Environment>::share(static_cast<Environment*>(env.get())));
    schedule(ms.empty() ? 150u : static_cast<unsigned>(std::stoul(ms)), [held] {
        auto a = ComPtr<BrowserExitedArgs>::adopt(new BrowserExitedArgs());
        Environment* e = held->get();
        e->browser_process_exited.each([&](auto* h) { h->Invoke(e, a.get()); });
        journal("event", {"BrowserProcessExited", e->serial});
    });
}

std::string
read_option(ICoreWebView2EnvironmentOptions* o,
            HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR p = nullptr;
    if (FAILED((o->*get)(&p)) || !p) {
        return "(failed)";
    }
    std::string s = utf8(p);
    CoTaskMemFree(p);
    return s;
}

HRESULT create_environment(const char* entry, const std::string& detail, PCWSTR user_data,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    APTTYPE type;
    APTTYPEQUALIFIER q;
    const HRESULT apt = CoGetApartmentType(&type, &q);
    const std::string apartment = FAILED(apt)                                        ? "none"
                                  : (type == APTTYPE_STA || type == APTTYPE_MAINSTA) ? "STA"
                                                                                     : "other";
    std::vector<std::string> f{entry, detail, "udf=" + utf8(user_data), "apartment=" + apartment};
    if (options) {
        using O = ICoreWebView2EnvironmentOptions;
        f.push_back("args=" + read_option(options, &O::get_AdditionalBrowserArguments));
        f.push_back("language=" + read_option(options, &O::get_Language));
        f.push_back("target=" + read_option(options, &O::get_TargetCompatibleBrowserVersion));
    } else {
        f.push_back("options=none");
    }
    journal("call", f);
    parse_background_variable();
    failing_calls().clear(); // a new runtime session refuses nothing yet
    if (apartment == "none") {
        return CO_E_NOTINITIALIZED;
    }
    if (apartment != "STA") {
        return RPC_E_CHANGED_MODE;
    }
    if (!h) {
        return E_POINTER;
    }
    start_ui_thread_services();
    auto held =
        std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>>(
            ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(h));
    const std::string fail = mode_value("fail_environment");
    schedule(40, [held, fail] {
        if (!fail.empty()) {
            (*held)->Invoke(parse_hr(fail), nullptr);
            return;
        }
        ComPtr<Environment> env = ComPtr<Environment>::adopt(new Environment());
        (*held)->Invoke(S_OK, env.get());
    });
    return S_OK;
}

} // namespace

// ---- commands from the test -----------------------------------------------------------

void run_command(const std::vector<std::string>& f) {
    const std::string& cmd = f[0];
    auto arg = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (cmd == "close") {
        HWND top = g_area ? GetAncestor(g_area, GA_ROOT) : nullptr;
        journal("note", {"posting WM_CLOSE", top ? "window" : "no window"});
        if (top) {
            PostMessageW(top, WM_CLOSE, 0, 0);
        }
        return;
    }
    if (cmd == "fail") {
        failing_calls().insert(arg(1));
        return;
    }
    if (cmd == "hold_paint" || cmd == "release_paint") {
        g_hold_paint = cmd == "hold_paint";
        if (g_area) {
            ShowWindow(g_area, g_hold_paint ? SW_HIDE : SW_SHOWNA);
        }
        return;
    }
    WebView* v = g_view;
    if (!v || v->closed) {
        journal("note", {"no open view for", cmd});
        return;
    }
    ComPtr<WebView> keep = ComPtr<WebView>::share(v);
    if (cmd == "new_window") {
        // Unless told otherwise the user asked, in the top-level document as it is now.
        bool user = true;
        std::optional<std::string> source = v->source;
        for (size_t i = 2; i < f.size(); ++i) {
            if (f[i].rfind("user=", 0) == 0) {
                user = f[i] == "user=1";
            } else if (f[i] == "source=none") {
                source.reset();
            } else if (f[i].rfind("source=", 0) == 0) {
                source = f[i].substr(7);
            }
        }
        auto a = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(arg(1), user, source));
        v->new_window_requested.each([&](auto* h) { h->Invoke(v, a.get()); });
        journal("event",
                {"NewWindowRequested", arg(1), "handled=" + b(a->handled),
                 std::string("new_window=") + (a->new_window ? "1" : "0"),
                 std::string("user=") + (user ? "1" : "0"), "source=" + source.value_or("(none)")});
    } else if (cmd == "message" || cmd == "json_message") {
        auto a =
            ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(arg(1), arg(2), cmd == "message"));
        v->web_message_received.each([&](auto* h) { h->Invoke(v, a.get()); });
        journal("event", {"WebMessageReceived", arg(1), arg(2)});
    } else if (cmd == "permission") {
        auto a = ComPtr<PermissionArgs>::adopt(new PermissionArgs(
            static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::stoi(arg(1))), arg(2)));
        v->permission_requested.each([&](auto* h) { h->Invoke(v, a.get()); });
        journal("event",
                {"PermissionRequested", arg(1), arg(2), "state=" + std::to_string(a->state)});
    } else if (cmd == "download") {
        auto a = ComPtr<DownloadArgs>::adopt(new DownloadArgs(arg(1), arg(2)));
        v->download_starting.each([&](auto* h) { h->Invoke(v, a.get()); });
        journal("event",
                {"DownloadStarting", arg(1), arg(2), a->deferred ? "deferred" : "answered"});
        if (!a->deferred) {
            a->finish("return");
        }
    } else if (cmd == "process_failed") {
        // The failure event; a browser process that has gone leaves a dead view behind,
        // on which every later call fails.
        const int kind = std::stoi(arg(1));
        auto a = ComPtr<ProcessFailedArgs>::adopt(
            new ProcessFailedArgs(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind)));
        v->process_failed.each([&](auto* h) { h->Invoke(v, a.get()); });
        journal("event", {"ProcessFailed", arg(1)});
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            v->closed = true;
        }
    } else if (cmd == "page_navigate") {
        // A navigation the page starts itself (a link, a form, a script).
        v->start_navigation(arg(1), arg(1));
    } else {
        journal("note", {"unknown command", cmd});
    }
}

} // namespace standin

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return standin::create_environment("CreateCoreWebView2EnvironmentWithOptions",
                                       "folder=" + standin::utf8(browser_folder), user_data,
                                       options, handler);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    ComPtr<ICoreWebView2EnvironmentOptions> o;
    if (options) {
        options->QueryInterface(iid<ICoreWebView2EnvironmentOptions>, o.put_void());
    }
    return standin::create_environment("CreateWebViewEnvironmentWithOptionsInternal",
                                       "check=" + std::to_string(check_running_instance) +
                                           " type=" + std::to_string(runtime_type),
                                       user_data, o.get(), handler);
}
