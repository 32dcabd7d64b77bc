#pragma once
// Our own declarations of the part of the WebView2 COM interface that the client uses,
// written from the published binary interface (names, IIDs, absolute vtable slots). Every
// interface keeps the runtime's vtable exactly: the methods are declared in slot order,
// including the slots we never call, and no other virtual is ever added to these classes.
// Parameter types of slots we never call are reduced to what has the same binary shape
// (IUnknown* for interfaces we do not declare, 32-bit integers for enums).
//
// x64 only: there every calling convention is the same one, which the slot checks rely on.
#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

static_assert(sizeof(void*) == 8, "the declarations are checked for x64 only");

// ---------------------------------------------------------------------------------------
// Enums and structs
// ---------------------------------------------------------------------------------------

typedef enum COREWEBVIEW2_PERMISSION_KIND {
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
    COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
    COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
    COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
    COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
    COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
    COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
    COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
    COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
    COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
    COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
    COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
} COREWEBVIEW2_PERMISSION_KIND;

typedef enum COREWEBVIEW2_PERMISSION_STATE {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
} COREWEBVIEW2_PERMISSION_STATE;

typedef enum COREWEBVIEW2_WEB_ERROR_STATUS {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
} COREWEBVIEW2_WEB_ERROR_STATUS;

typedef enum COREWEBVIEW2_DOWNLOAD_STATE {
    COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
    COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
    COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
} COREWEBVIEW2_DOWNLOAD_STATE;

// Bit flags; ClearBrowsingDataAll takes none of them.
typedef enum COREWEBVIEW2_BROWSING_DATA_KINDS {
    COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE = 0x4000,
} COREWEBVIEW2_BROWSING_DATA_KINDS;

typedef enum COREWEBVIEW2_PROCESS_FAILED_KIND {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
} COREWEBVIEW2_PROCESS_FAILED_KIND;

typedef enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND {
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
} COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND;

typedef enum COREWEBVIEW2_MOVE_FOCUS_REASON {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
} COREWEBVIEW2_MOVE_FOCUS_REASON;

// A first, unlike the Windows COLORREF order.
typedef struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
} COREWEBVIEW2_COLOR;

static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);
static_assert(sizeof(EventRegistrationToken) == 8);
static_assert(sizeof(COREWEBVIEW2_PERMISSION_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4);

// An enum parameter of a slot we never call.
using Wv2Enum = INT32;

// ---------------------------------------------------------------------------------------
// Interfaces, forward
// ---------------------------------------------------------------------------------------

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Profile;
struct ICoreWebView2Deferral;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2BrowserProcessExitedEventArgs;
struct ICoreWebView2Environment5;

#define QMK_WV2_METHOD(name, ...) virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0
// The add/remove pair of an event we never subscribe to.
#define QMK_WV2_UNUSED_EVENT(name)                                                                 \
    QMK_WV2_METHOD(add_##name, IUnknown* handler, EventRegistrationToken* token);                  \
    QMK_WV2_METHOD(remove_##name, EventRegistrationToken token)

// ---------------------------------------------------------------------------------------
// Completion and event handlers (implemented by us; one Invoke at slot 3)
// ---------------------------------------------------------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, HRESULT errorCode, ICoreWebView2Environment* result);
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, HRESULT errorCode, ICoreWebView2Controller* result);
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, HRESULT errorCode, LPCWSTR result);
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, HRESULT errorCode, LPCWSTR id);
};
struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, HRESULT errorCode);
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
};
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args);
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args);
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
};
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args);
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
};
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
};
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
    QMK_WV2_METHOD(Invoke, ICoreWebView2Environment* sender,
                   ICoreWebView2BrowserProcessExitedEventArgs* args);
};

// ---------------------------------------------------------------------------------------
// Environment and its options
// ---------------------------------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    QMK_WV2_METHOD(CreateCoreWebView2Controller, HWND parentWindow,
                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler); // 3
    QMK_WV2_METHOD(CreateWebResourceResponse, IStream* content, int statusCode,
                   LPCWSTR reasonPhrase, LPCWSTR headers, IUnknown** response); // 4
    QMK_WV2_METHOD(get_BrowserVersionString, LPWSTR* versionInfo);              // 5
    QMK_WV2_UNUSED_EVENT(NewBrowserVersionAvailable);                           // 6-7
};

struct ICoreWebView2Environment2 : ICoreWebView2Environment {
    QMK_WV2_METHOD(CreateWebResourceRequest, LPCWSTR uri, LPCWSTR method, IStream* postData,
                   LPCWSTR headers, IUnknown** request); // 8
};
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
    QMK_WV2_METHOD(CreateCoreWebView2CompositionController, HWND parentWindow,
                   IUnknown* handler);                              // 9
    QMK_WV2_METHOD(CreateCoreWebView2PointerInfo, IUnknown** info); // 10
};
struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
    QMK_WV2_METHOD(GetAutomationProviderForWindow, HWND hwnd, IUnknown** provider); // 11
};
// Fires once every browser process of the user-data folder has ended.
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
    QMK_WV2_METHOD(add_BrowserProcessExited,
                   ICoreWebView2BrowserProcessExitedEventHandler* eventHandler,
                   EventRegistrationToken* token);                             // 12
    QMK_WV2_METHOD(remove_BrowserProcessExited, EventRegistrationToken token); // 13
};

// Implemented by us. Options2..8 derive from IUnknown on their own and are not offered.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    QMK_WV2_METHOD(get_AdditionalBrowserArguments, LPWSTR* value);           // 3
    QMK_WV2_METHOD(put_AdditionalBrowserArguments, LPCWSTR value);           // 4
    QMK_WV2_METHOD(get_Language, LPWSTR* value);                             // 5
    QMK_WV2_METHOD(put_Language, LPCWSTR value);                             // 6
    QMK_WV2_METHOD(get_TargetCompatibleBrowserVersion, LPWSTR* value);       // 7
    QMK_WV2_METHOD(put_TargetCompatibleBrowserVersion, LPCWSTR value);       // 8
    QMK_WV2_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL* allow); // 9
    QMK_WV2_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL allow);  // 10
};

// ---------------------------------------------------------------------------------------
// Controller
// ---------------------------------------------------------------------------------------

struct ICoreWebView2Controller : IUnknown {
    QMK_WV2_METHOD(get_IsVisible, BOOL* isVisible);                         // 3
    QMK_WV2_METHOD(put_IsVisible, BOOL isVisible);                          // 4
    QMK_WV2_METHOD(get_Bounds, RECT* bounds);                               // 5
    QMK_WV2_METHOD(put_Bounds, RECT bounds);                                // 6
    QMK_WV2_METHOD(get_ZoomFactor, double* zoomFactor);                     // 7
    QMK_WV2_METHOD(put_ZoomFactor, double zoomFactor);                      // 8
    QMK_WV2_UNUSED_EVENT(ZoomFactorChanged);                                // 9-10
    QMK_WV2_METHOD(SetBoundsAndZoomFactor, RECT bounds, double zoomFactor); // 11
    QMK_WV2_METHOD(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON reason);       // 12
    QMK_WV2_UNUSED_EVENT(MoveFocusRequested);                               // 13-14
    QMK_WV2_UNUSED_EVENT(GotFocus);                                         // 15-16
    QMK_WV2_UNUSED_EVENT(LostFocus);                                        // 17-18
    QMK_WV2_UNUSED_EVENT(AcceleratorKeyPressed);                            // 19-20
    QMK_WV2_METHOD(get_ParentWindow, HWND* parentWindow);                   // 21
    QMK_WV2_METHOD(put_ParentWindow, HWND parentWindow);                    // 22
    QMK_WV2_METHOD(NotifyParentWindowPositionChanged);                      // 23
    QMK_WV2_METHOD(Close);                                                  // 24
    QMK_WV2_METHOD(get_CoreWebView2, ICoreWebView2** coreWebView2);         // 25
};

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    QMK_WV2_METHOD(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR* value); // 26
    QMK_WV2_METHOD(put_DefaultBackgroundColor, COREWEBVIEW2_COLOR value);  // 27
};

// ---------------------------------------------------------------------------------------
// ICoreWebView2 up to _13 (get_Profile)
// ---------------------------------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
    QMK_WV2_METHOD(get_Settings, ICoreWebView2Settings** settings); // 3
    QMK_WV2_METHOD(get_Source, LPWSTR* uri);                        // 4
    QMK_WV2_METHOD(Navigate, LPCWSTR uri);                          // 5
    QMK_WV2_METHOD(NavigateToString, LPCWSTR htmlContent);          // 6
    QMK_WV2_METHOD(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler* handler,
                   EventRegistrationToken* token);                           // 7
    QMK_WV2_METHOD(remove_NavigationStarting, EventRegistrationToken token); // 8
    QMK_WV2_METHOD(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler* handler,
                   EventRegistrationToken* token);                       // 9
    QMK_WV2_METHOD(remove_ContentLoading, EventRegistrationToken token); // 10
    QMK_WV2_UNUSED_EVENT(SourceChanged);                                 // 11-12
    QMK_WV2_UNUSED_EVENT(HistoryChanged);                                // 13-14
    QMK_WV2_METHOD(add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler* handler,
                   EventRegistrationToken* token);                            // 15
    QMK_WV2_METHOD(remove_NavigationCompleted, EventRegistrationToken token); // 16
    QMK_WV2_UNUSED_EVENT(FrameNavigationStarting);                            // 17-18
    QMK_WV2_UNUSED_EVENT(FrameNavigationCompleted);                           // 19-20
    QMK_WV2_UNUSED_EVENT(ScriptDialogOpening);                                // 21-22
    QMK_WV2_METHOD(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler* handler,
                   EventRegistrationToken* token);                            // 23
    QMK_WV2_METHOD(remove_PermissionRequested, EventRegistrationToken token); // 24
    QMK_WV2_METHOD(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler* handler,
                   EventRegistrationToken* token);                      // 25
    QMK_WV2_METHOD(remove_ProcessFailed, EventRegistrationToken token); // 26
    QMK_WV2_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR javaScript,
                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler); // 27
    QMK_WV2_METHOD(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR id);                        // 28
    QMK_WV2_METHOD(ExecuteScript, LPCWSTR javaScript,
                   ICoreWebView2ExecuteScriptCompletedHandler* handler); // 29
    QMK_WV2_METHOD(CapturePreview, Wv2Enum imageFormat, IStream* imageStream,
                   IUnknown* handler);                                  // 30
    QMK_WV2_METHOD(Reload);                                             // 31
    QMK_WV2_METHOD(PostWebMessageAsJson, LPCWSTR webMessageAsJson);     // 32
    QMK_WV2_METHOD(PostWebMessageAsString, LPCWSTR webMessageAsString); // 33
    QMK_WV2_METHOD(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler* handler,
                   EventRegistrationToken* token);                           // 34
    QMK_WV2_METHOD(remove_WebMessageReceived, EventRegistrationToken token); // 35
    QMK_WV2_METHOD(CallDevToolsProtocolMethod, LPCWSTR methodName, LPCWSTR parametersAsJson,
                   IUnknown* handler);                    // 36
    QMK_WV2_METHOD(get_BrowserProcessId, UINT32* value);  // 37
    QMK_WV2_METHOD(get_CanGoBack, BOOL* canGoBack);       // 38
    QMK_WV2_METHOD(get_CanGoForward, BOOL* canGoForward); // 39
    QMK_WV2_METHOD(GoBack);                               // 40
    QMK_WV2_METHOD(GoForward);                            // 41
    QMK_WV2_METHOD(GetDevToolsProtocolEventReceiver, LPCWSTR eventName,
                   IUnknown** receiver); // 42
    QMK_WV2_METHOD(Stop);                // 43
    QMK_WV2_METHOD(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler* handler,
                   EventRegistrationToken* token);                                          // 44
    QMK_WV2_METHOD(remove_NewWindowRequested, EventRegistrationToken token);                // 45
    QMK_WV2_UNUSED_EVENT(DocumentTitleChanged);                                             // 46-47
    QMK_WV2_METHOD(get_DocumentTitle, LPWSTR* title);                                       // 48
    QMK_WV2_METHOD(AddHostObjectToScript, LPCWSTR name, VARIANT* object);                   // 49
    QMK_WV2_METHOD(RemoveHostObjectFromScript, LPCWSTR name);                               // 50
    QMK_WV2_METHOD(OpenDevToolsWindow);                                                     // 51
    QMK_WV2_UNUSED_EVENT(ContainsFullScreenElementChanged);                                 // 52-53
    QMK_WV2_METHOD(get_ContainsFullScreenElement, BOOL* containsFullScreenElement);         // 54
    QMK_WV2_UNUSED_EVENT(WebResourceRequested);                                             // 55-56
    QMK_WV2_METHOD(AddWebResourceRequestedFilter, LPCWSTR uri, Wv2Enum resourceContext);    // 57
    QMK_WV2_METHOD(RemoveWebResourceRequestedFilter, LPCWSTR uri, Wv2Enum resourceContext); // 58
    QMK_WV2_UNUSED_EVENT(WindowCloseRequested);                                             // 59-60
};

struct ICoreWebView2_2 : ICoreWebView2 {
    QMK_WV2_UNUSED_EVENT(WebResourceResponseReceived);                       // 61-62
    QMK_WV2_METHOD(NavigateWithWebResourceRequest, IUnknown* request);       // 63
    QMK_WV2_UNUSED_EVENT(DOMContentLoaded);                                  // 64-65
    QMK_WV2_METHOD(get_CookieManager, IUnknown** cookieManager);             // 66
    QMK_WV2_METHOD(get_Environment, ICoreWebView2Environment** environment); // 67
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
    QMK_WV2_METHOD(TrySuspend, IUnknown* handler);      // 68
    QMK_WV2_METHOD(Resume);                             // 69
    QMK_WV2_METHOD(get_IsSuspended, BOOL* isSuspended); // 70
    QMK_WV2_METHOD(SetVirtualHostNameToFolderMapping, LPCWSTR hostName, LPCWSTR folderPath,
                   Wv2Enum accessKind);                                    // 71
    QMK_WV2_METHOD(ClearVirtualHostNameToFolderMapping, LPCWSTR hostName); // 72
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
    QMK_WV2_UNUSED_EVENT(FrameCreated); // 73-74
    QMK_WV2_METHOD(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler* handler,
                   EventRegistrationToken* token);                         // 75
    QMK_WV2_METHOD(remove_DownloadStarting, EventRegistrationToken token); // 76
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
    QMK_WV2_UNUSED_EVENT(ClientCertificateRequested); // 77-78
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
    QMK_WV2_METHOD(OpenTaskManagerWindow); // 79
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
    QMK_WV2_METHOD(PrintToPdf, LPCWSTR resultFilePath, IUnknown* printSettings,
                   IUnknown* handler); // 80
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
    QMK_WV2_UNUSED_EVENT(IsMutedChanged);                    // 81-82
    QMK_WV2_METHOD(get_IsMuted, BOOL* value);                // 83
    QMK_WV2_METHOD(put_IsMuted, BOOL value);                 // 84
    QMK_WV2_UNUSED_EVENT(IsDocumentPlayingAudioChanged);     // 85-86
    QMK_WV2_METHOD(get_IsDocumentPlayingAudio, BOOL* value); // 87
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
    QMK_WV2_UNUSED_EVENT(IsDefaultDownloadDialogOpenChanged);                 // 88-89
    QMK_WV2_METHOD(get_IsDefaultDownloadDialogOpen, BOOL* value);             // 90
    QMK_WV2_METHOD(OpenDefaultDownloadDialog);                                // 91
    QMK_WV2_METHOD(CloseDefaultDownloadDialog);                               // 92
    QMK_WV2_METHOD(get_DefaultDownloadDialogCornerAlignment, Wv2Enum* value); // 93
    QMK_WV2_METHOD(put_DefaultDownloadDialogCornerAlignment, Wv2Enum value);  // 94
    QMK_WV2_METHOD(get_DefaultDownloadDialogMargin, POINT* value);            // 95
    QMK_WV2_METHOD(put_DefaultDownloadDialogMargin, POINT value);             // 96
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
    QMK_WV2_UNUSED_EVENT(BasicAuthenticationRequested); // 97-98
};

struct ICoreWebView2_11 : ICoreWebView2_10 {
    QMK_WV2_METHOD(CallDevToolsProtocolMethodForSession, LPCWSTR sessionId, LPCWSTR methodName,
                   LPCWSTR parametersAsJson, IUnknown* handler); // 99
    QMK_WV2_UNUSED_EVENT(ContextMenuRequested);                  // 100-101
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
    QMK_WV2_UNUSED_EVENT(StatusBarTextChanged);       // 102-103
    QMK_WV2_METHOD(get_StatusBarText, LPWSTR* value); // 104
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
    QMK_WV2_METHOD(get_Profile, ICoreWebView2Profile** value); // 105
};

// ---------------------------------------------------------------------------------------
// Profile
// ---------------------------------------------------------------------------------------

struct ICoreWebView2Profile : IUnknown {
    QMK_WV2_METHOD(get_ProfileName, LPWSTR* value);               // 3
    QMK_WV2_METHOD(get_IsInPrivateModeEnabled, BOOL* value);      // 4
    QMK_WV2_METHOD(get_ProfilePath, LPWSTR* value);               // 5
    QMK_WV2_METHOD(get_DefaultDownloadFolderPath, LPWSTR* value); // 6
    QMK_WV2_METHOD(put_DefaultDownloadFolderPath, LPCWSTR value); // 7
    QMK_WV2_METHOD(get_PreferredColorScheme, Wv2Enum* value);     // 8
    QMK_WV2_METHOD(put_PreferredColorScheme, Wv2Enum value);      // 9
};

struct ICoreWebView2Profile2 : ICoreWebView2Profile {
    QMK_WV2_METHOD(ClearBrowsingData, COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                   ICoreWebView2ClearBrowsingDataCompletedHandler* handler); // 10
    QMK_WV2_METHOD(ClearBrowsingDataInTimeRange, COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                   double startTime, double endTime,
                   ICoreWebView2ClearBrowsingDataCompletedHandler* handler); // 11
    QMK_WV2_METHOD(ClearBrowsingDataAll,
                   ICoreWebView2ClearBrowsingDataCompletedHandler* handler); // 12
};

// ---------------------------------------------------------------------------------------
// Settings up to 9
// ---------------------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
    QMK_WV2_METHOD(get_IsScriptEnabled, BOOL* value);                // 3
    QMK_WV2_METHOD(put_IsScriptEnabled, BOOL value);                 // 4
    QMK_WV2_METHOD(get_IsWebMessageEnabled, BOOL* value);            // 5
    QMK_WV2_METHOD(put_IsWebMessageEnabled, BOOL value);             // 6
    QMK_WV2_METHOD(get_AreDefaultScriptDialogsEnabled, BOOL* value); // 7
    QMK_WV2_METHOD(put_AreDefaultScriptDialogsEnabled, BOOL value);  // 8
    QMK_WV2_METHOD(get_IsStatusBarEnabled, BOOL* value);             // 9
    QMK_WV2_METHOD(put_IsStatusBarEnabled, BOOL value);              // 10
    QMK_WV2_METHOD(get_AreDevToolsEnabled, BOOL* value);             // 11
    QMK_WV2_METHOD(put_AreDevToolsEnabled, BOOL value);              // 12
    QMK_WV2_METHOD(get_AreDefaultContextMenusEnabled, BOOL* value);  // 13
    QMK_WV2_METHOD(put_AreDefaultContextMenusEnabled, BOOL value);   // 14
    QMK_WV2_METHOD(get_AreHostObjectsAllowed, BOOL* value);          // 15
    QMK_WV2_METHOD(put_AreHostObjectsAllowed, BOOL value);           // 16
    QMK_WV2_METHOD(get_IsZoomControlEnabled, BOOL* value);           // 17
    QMK_WV2_METHOD(put_IsZoomControlEnabled, BOOL value);            // 18
    QMK_WV2_METHOD(get_IsBuiltInErrorPageEnabled, BOOL* value);      // 19
    QMK_WV2_METHOD(put_IsBuiltInErrorPageEnabled, BOOL value);       // 20
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    QMK_WV2_METHOD(get_UserAgent, LPWSTR* value); // 21
    QMK_WV2_METHOD(put_UserAgent, LPCWSTR value); // 22
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    QMK_WV2_METHOD(get_AreBrowserAcceleratorKeysEnabled, BOOL* value); // 23
    QMK_WV2_METHOD(put_AreBrowserAcceleratorKeysEnabled, BOOL value);  // 24
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    QMK_WV2_METHOD(get_IsPasswordAutosaveEnabled, BOOL* value); // 25
    QMK_WV2_METHOD(put_IsPasswordAutosaveEnabled, BOOL value);  // 26
    QMK_WV2_METHOD(get_IsGeneralAutofillEnabled, BOOL* value);  // 27
    QMK_WV2_METHOD(put_IsGeneralAutofillEnabled, BOOL value);   // 28
};
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    QMK_WV2_METHOD(get_IsPinchZoomEnabled, BOOL* value); // 29
    QMK_WV2_METHOD(put_IsPinchZoomEnabled, BOOL value);  // 30
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    QMK_WV2_METHOD(get_IsSwipeNavigationEnabled, BOOL* value); // 31
    QMK_WV2_METHOD(put_IsSwipeNavigationEnabled, BOOL value);  // 32
};
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
    QMK_WV2_METHOD(get_HiddenPdfToolbarItems, Wv2Enum* value); // 33
    QMK_WV2_METHOD(put_HiddenPdfToolbarItems, Wv2Enum value);  // 34
};
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
    QMK_WV2_METHOD(get_IsReputationCheckingRequired, BOOL* value); // 35
    QMK_WV2_METHOD(put_IsReputationCheckingRequired, BOOL value);  // 36
};
struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
    QMK_WV2_METHOD(get_IsNonClientRegionSupportEnabled, BOOL* value); // 37
    QMK_WV2_METHOD(put_IsNonClientRegionSupportEnabled, BOOL value);  // 38
};

// ---------------------------------------------------------------------------------------
// Event arguments, deferral, download operation
// ---------------------------------------------------------------------------------------

struct ICoreWebView2Deferral : IUnknown {
    QMK_WV2_METHOD(Complete); // 3
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    QMK_WV2_METHOD(get_Uri, LPWSTR* uri);                   // 3
    QMK_WV2_METHOD(get_IsUserInitiated, BOOL* value);       // 4
    QMK_WV2_METHOD(get_IsRedirected, BOOL* value);          // 5
    QMK_WV2_METHOD(get_RequestHeaders, IUnknown** headers); // 6
    QMK_WV2_METHOD(get_Cancel, BOOL* cancel);               // 7
    QMK_WV2_METHOD(put_Cancel, BOOL cancel);                // 8
    QMK_WV2_METHOD(get_NavigationId, UINT64* navigationId); // 9
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    QMK_WV2_METHOD(get_IsErrorPage, BOOL* value);    // 3
    QMK_WV2_METHOD(get_NavigationId, UINT64* value); // 4
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    QMK_WV2_METHOD(get_IsSuccess, BOOL* isSuccess);                            // 3
    QMK_WV2_METHOD(get_WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS* status); // 4
    QMK_WV2_METHOD(get_NavigationId, UINT64* navigationId);                    // 5
};

// The one interface where two setters come before their getters.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    QMK_WV2_METHOD(get_Uri, LPWSTR* uri);                          // 3
    QMK_WV2_METHOD(put_NewWindow, ICoreWebView2* newWindow);       // 4
    QMK_WV2_METHOD(get_NewWindow, ICoreWebView2** newWindow);      // 5
    QMK_WV2_METHOD(put_Handled, BOOL handled);                     // 6
    QMK_WV2_METHOD(get_Handled, BOOL* handled);                    // 7
    QMK_WV2_METHOD(get_IsUserInitiated, BOOL* value);              // 8
    QMK_WV2_METHOD(GetDeferral, ICoreWebView2Deferral** deferral); // 9
    QMK_WV2_METHOD(get_WindowFeatures, IUnknown** value);          // 10
};
struct ICoreWebView2FrameInfo : IUnknown {
    QMK_WV2_METHOD(get_Name, LPWSTR* value);   // 3
    QMK_WV2_METHOD(get_Source, LPWSTR* value); // 4
};
struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
    QMK_WV2_METHOD(get_Name, LPWSTR* value); // 11
};
// The frame that asked for the window, as it was when it asked.
struct ICoreWebView2NewWindowRequestedEventArgs3 : ICoreWebView2NewWindowRequestedEventArgs2 {
    QMK_WV2_METHOD(get_OriginalSourceFrameInfo, ICoreWebView2FrameInfo** value); // 12
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    QMK_WV2_METHOD(get_Uri, LPWSTR* uri);                                   // 3
    QMK_WV2_METHOD(get_PermissionKind, COREWEBVIEW2_PERMISSION_KIND* kind); // 4
    QMK_WV2_METHOD(get_IsUserInitiated, BOOL* value);                       // 5
    QMK_WV2_METHOD(get_State, COREWEBVIEW2_PERMISSION_STATE* state);        // 6
    QMK_WV2_METHOD(put_State, COREWEBVIEW2_PERMISSION_STATE state);         // 7
    QMK_WV2_METHOD(GetDeferral, ICoreWebView2Deferral** deferral);          // 8
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    QMK_WV2_METHOD(get_Source, LPWSTR* value);               // 3
    QMK_WV2_METHOD(get_WebMessageAsJson, LPWSTR* value);     // 4
    QMK_WV2_METHOD(TryGetWebMessageAsString, LPWSTR* value); // 5
};

struct ICoreWebView2DownloadOperation : IUnknown {
    QMK_WV2_UNUSED_EVENT(BytesReceivedChanged);                    // 3-4
    QMK_WV2_UNUSED_EVENT(EstimatedEndTimeChanged);                 // 5-6
    QMK_WV2_UNUSED_EVENT(StateChanged);                            // 7-8
    QMK_WV2_METHOD(get_Uri, LPWSTR* uri);                          // 9
    QMK_WV2_METHOD(get_ContentDisposition, LPWSTR* value);         // 10
    QMK_WV2_METHOD(get_MimeType, LPWSTR* value);                   // 11
    QMK_WV2_METHOD(get_TotalBytesToReceive, INT64* value);         // 12
    QMK_WV2_METHOD(get_BytesReceived, INT64* value);               // 13
    QMK_WV2_METHOD(get_EstimatedEndTime, LPWSTR* value);           // 14
    QMK_WV2_METHOD(get_ResultFilePath, LPWSTR* value);             // 15
    QMK_WV2_METHOD(get_State, COREWEBVIEW2_DOWNLOAD_STATE* value); // 16
    QMK_WV2_METHOD(get_InterruptReason, Wv2Enum* value);           // 17
    QMK_WV2_METHOD(Cancel);                                        // 18
    QMK_WV2_METHOD(Pause);                                         // 19
    QMK_WV2_METHOD(Resume);                                        // 20
    QMK_WV2_METHOD(get_CanResume, BOOL* value);                    // 21
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    QMK_WV2_METHOD(get_DownloadOperation, ICoreWebView2DownloadOperation** value); // 3
    QMK_WV2_METHOD(get_Cancel, BOOL* cancel);                                      // 4
    QMK_WV2_METHOD(put_Cancel, BOOL cancel);                                       // 5
    QMK_WV2_METHOD(get_ResultFilePath, LPWSTR* value);                             // 6
    QMK_WV2_METHOD(put_ResultFilePath, LPCWSTR value);                             // 7
    QMK_WV2_METHOD(get_Handled, BOOL* handled);                                    // 8
    QMK_WV2_METHOD(put_Handled, BOOL handled);                                     // 9
    QMK_WV2_METHOD(GetDeferral, ICoreWebView2Deferral** deferral);                 // 10
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    QMK_WV2_METHOD(get_ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND* kind); // 3
};

struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
    QMK_WV2_METHOD(get_BrowserProcessExitKind, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind); // 3
    QMK_WV2_METHOD(get_BrowserProcessId, UINT32* id);                                         // 4
};

#undef QMK_WV2_UNUSED_EVENT
#undef QMK_WV2_METHOD

// ---------------------------------------------------------------------------------------
// IIDs, all in one table
// ---------------------------------------------------------------------------------------

namespace qmk::wv2 {

template <class T> struct iid_of;

#define QMK_WV2_IID(iface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                              \
    template <> struct iid_of<iface> {                                                             \
        static constexpr IID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                \
    }

// clang-format off
QMK_WV2_IID(ICoreWebView2Environment, 0xb96d755e,0x0319,0x4e92,0xa2,0x96,0x23,0x43,0x6f,0x46,0xa1,0xfc);
QMK_WV2_IID(ICoreWebView2EnvironmentOptions, 0x2fde08a8,0x1e9a,0x4766,0x8c,0x05,0x95,0xa9,0xce,0xb9,0xd1,0xc5);
QMK_WV2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389,0xc9d8,0x4bd2,0xb6,0xb5,0x12,0x4f,0xee,0x6c,0xc1,0x4d);
QMK_WV2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3,0xc9b7,0x4260,0x81,0x27,0xc9,0xf5,0xbd,0xe7,0xf6,0x8c);
QMK_WV2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172,0xcc67,0x4bca,0x99,0x23,0x13,0x71,0x12,0xf4,0xc4,0xcc);
QMK_WV2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3,0x9b11,0x47b5,0xbc,0x6f,0x8e,0x78,0x95,0xfc,0xea,0x17);
QMK_WV2_IID(ICoreWebView2ClearBrowsingDataCompletedHandler, 0xe9710a06,0x1d1d,0x49b2,0x82,0x34,0x22,0x6f,0x35,0x84,0x6a,0xe5);
QMK_WV2_IID(ICoreWebView2Controller, 0x4d00c0d1,0x9434,0x4eb6,0x80,0x78,0x86,0x97,0xa5,0x60,0x33,0x4f);
QMK_WV2_IID(ICoreWebView2Controller2, 0xc979903e,0xd4ca,0x4228,0x92,0xeb,0x47,0xee,0x3f,0xa9,0x6e,0xab);
QMK_WV2_IID(ICoreWebView2, 0x76eceacb,0x0462,0x4d94,0xac,0x83,0x42,0x3a,0x67,0x93,0x77,0x5e);
QMK_WV2_IID(ICoreWebView2_2, 0x9e8f0cf8,0xe670,0x4b5e,0xb2,0xbc,0x73,0xe0,0x61,0xe3,0x18,0x4c);
QMK_WV2_IID(ICoreWebView2_3, 0xa0d6df20,0x3b92,0x416d,0xaa,0x0c,0x43,0x7a,0x9c,0x72,0x78,0x57);
QMK_WV2_IID(ICoreWebView2_4, 0x20d02d59,0x6df2,0x42dc,0xbd,0x06,0xf9,0x8a,0x69,0x4b,0x13,0x02);
QMK_WV2_IID(ICoreWebView2_5, 0xbedb11b8,0xd63c,0x11eb,0xb8,0xbc,0x02,0x42,0xac,0x13,0x00,0x03);
QMK_WV2_IID(ICoreWebView2_6, 0x499aadac,0xd92c,0x4589,0x8a,0x75,0x11,0x1b,0xfc,0x16,0x77,0x95);
QMK_WV2_IID(ICoreWebView2_7, 0x79c24d83,0x09a3,0x45ae,0x94,0x18,0x48,0x7f,0x32,0xa5,0x87,0x40);
QMK_WV2_IID(ICoreWebView2_8, 0xe9632730,0x6e1e,0x43ab,0xb7,0xb8,0x7b,0x2c,0x9e,0x62,0xe0,0x94);
QMK_WV2_IID(ICoreWebView2_9, 0x4d7b2eab,0x9fdc,0x468d,0xb9,0x98,0xa9,0x26,0x0b,0x5e,0xd6,0x51);
QMK_WV2_IID(ICoreWebView2_10, 0xb1690564,0x6f5a,0x4983,0x8e,0x48,0x31,0xd1,0x14,0x3f,0xec,0xdb);
QMK_WV2_IID(ICoreWebView2_11, 0x0be78e56,0xc193,0x4051,0xb9,0x43,0x23,0xb4,0x60,0xc0,0x8b,0xdb);
QMK_WV2_IID(ICoreWebView2_12, 0x35d69927,0xbcfa,0x4566,0x93,0x49,0x6b,0x3e,0x0d,0x15,0x4c,0xac);
QMK_WV2_IID(ICoreWebView2_13, 0xf75f09a8,0x667e,0x4983,0x88,0xd6,0xc8,0x77,0x3f,0x31,0x5e,0x84);
QMK_WV2_IID(ICoreWebView2Profile, 0x79110ad3,0xcd5d,0x4373,0x8b,0xc3,0xc6,0x06,0x58,0xf1,0x7a,0x5f);
QMK_WV2_IID(ICoreWebView2Profile2, 0xfa740d4b,0x5eae,0x4344,0xa8,0xad,0x74,0xbe,0x31,0x92,0x53,0x97);
QMK_WV2_IID(ICoreWebView2Settings, 0xe562e4f0,0xd7fa,0x43ac,0x8d,0x71,0xc0,0x51,0x50,0x49,0x9f,0x00);
QMK_WV2_IID(ICoreWebView2Settings2, 0xee9a0f68,0xf46c,0x4e32,0xac,0x23,0xef,0x8c,0xac,0x22,0x4d,0x2a);
QMK_WV2_IID(ICoreWebView2Settings3, 0xfdb5ab74,0xaf33,0x4854,0x84,0xf0,0x0a,0x63,0x1d,0xeb,0x5e,0xba);
QMK_WV2_IID(ICoreWebView2Settings4, 0xcb56846c,0x4168,0x4d53,0xb0,0x4f,0x03,0xb6,0xd6,0x79,0x6f,0xf2);
QMK_WV2_IID(ICoreWebView2Settings5, 0x183e7052,0x1d03,0x43a0,0xab,0x99,0x98,0xe0,0x43,0xb6,0x6b,0x39);
QMK_WV2_IID(ICoreWebView2Settings6, 0x11cb3acd,0x9bc8,0x43b8,0x83,0xbf,0xf4,0x07,0x53,0x71,0x4f,0x87);
QMK_WV2_IID(ICoreWebView2Settings7, 0x488dc902,0x35ef,0x42d2,0xbc,0x7d,0x94,0xb6,0x5c,0x4b,0xc4,0x9c);
QMK_WV2_IID(ICoreWebView2Settings8, 0x9e6b0e8f,0x86ad,0x4e81,0x81,0x47,0xa9,0xb5,0xed,0xb6,0x86,0x50);
QMK_WV2_IID(ICoreWebView2Settings9, 0x0528a73b,0xe92d,0x49f4,0x92,0x7a,0xe5,0x47,0xdd,0xda,0xa3,0x7d);
QMK_WV2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429,0xf36d,0x432b,0x9d,0xdc,0xf8,0x88,0x1f,0xbd,0x76,0xe3);
QMK_WV2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5b495469,0xe119,0x438a,0x9b,0x18,0x76,0x04,0xf2,0x5f,0x2e,0x49);
QMK_WV2_IID(ICoreWebView2ContentLoadingEventHandler, 0x364471e7,0xf2be,0x4910,0xbd,0xba,0xd7,0x20,0x77,0xd5,0x1c,0x4b);
QMK_WV2_IID(ICoreWebView2ContentLoadingEventArgs, 0x0c8a1275,0x9b6b,0x4901,0x87,0xad,0x70,0xdf,0x25,0xba,0xfa,0x6e);
QMK_WV2_IID(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf,0x1c49,0x4f98,0x93,0xab,0x00,0x6e,0x05,0x33,0xfe,0x1c);
QMK_WV2_IID(ICoreWebView2NavigationCompletedEventArgs, 0x30d68b7d,0x20d9,0x4752,0xa9,0xca,0xec,0x84,0x48,0xfb,0xb5,0xc1);
QMK_WV2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe,0xc81c,0x4989,0x97,0xaf,0x2d,0x3f,0xa7,0xab,0x56,0x51);
QMK_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c,0xfc37,0x4418,0x91,0x32,0xf9,0xc2,0x1d,0x1e,0xaf,0xb9);
QMK_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs2, 0xbbc7baed,0x74c6,0x4c92,0xb6,0x3a,0x7f,0x5a,0xea,0xe0,0x3d,0xe3);
QMK_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs3, 0x842bed3c,0x6ad6,0x4dd9,0xb9,0x38,0x28,0xc9,0x66,0x67,0xad,0x66);
QMK_WV2_IID(ICoreWebView2FrameInfo, 0xda86b8a1,0xbdf3,0x4f11,0x99,0x55,0x52,0x8c,0xef,0xa5,0x97,0x27);
QMK_WV2_IID(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3,0xc72a,0x4df3,0x91,0xd7,0xd0,0x97,0xfb,0xec,0x6b,0xfd);
QMK_WV2_IID(ICoreWebView2PermissionRequestedEventArgs, 0x973ae2ef,0xff18,0x4894,0x8f,0xb2,0x3c,0x75,0x8f,0x04,0x68,0x10);
QMK_WV2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19,0x00e6,0x49fa,0x8e,0x07,0x89,0x8e,0xa0,0x1e,0xcb,0xd2);
QMK_WV2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c,0xe962,0x4207,0x9e,0x92,0xe3,0xd5,0x42,0xef,0xf8,0x49);
QMK_WV2_IID(ICoreWebView2DownloadStartingEventHandler, 0xefedc989,0xc396,0x41ca,0x83,0xf7,0x07,0xf8,0x45,0xa5,0x57,0x24);
QMK_WV2_IID(ICoreWebView2DownloadStartingEventArgs, 0xe99bbe21,0x43e9,0x4544,0xa7,0x32,0x28,0x27,0x64,0xea,0xfa,0x60);
QMK_WV2_IID(ICoreWebView2DownloadOperation, 0x3d6b6cf2,0xafe1,0x44c7,0xa9,0x95,0xc6,0x51,0x17,0x71,0x43,0x36);
QMK_WV2_IID(ICoreWebView2Deferral, 0xc10e7f7b,0xb585,0x46f0,0xa6,0x23,0x8b,0xef,0xbf,0x3e,0x4e,0xe0);
QMK_WV2_IID(ICoreWebView2Environment2, 0x41f3632b,0x5ef4,0x404f,0xad,0x82,0x2d,0x60,0x6c,0x5a,0x9a,0x21);
QMK_WV2_IID(ICoreWebView2Environment3, 0x80a22ae3,0xbe7c,0x4ce2,0xaf,0xe1,0x5a,0x50,0x05,0x6c,0xde,0xeb);
QMK_WV2_IID(ICoreWebView2Environment4, 0x20944379,0x6dcf,0x41d6,0xa0,0xa0,0xab,0xc0,0xfc,0x50,0xde,0x0d);
QMK_WV2_IID(ICoreWebView2Environment5, 0x319e423d,0xe0d7,0x4b8d,0x92,0x54,0xae,0x94,0x75,0xde,0x9b,0x17);
QMK_WV2_IID(ICoreWebView2ProcessFailedEventHandler, 0x79e0aea4,0x990b,0x42d9,0xaa,0x1d,0x0f,0xcc,0x2e,0x5b,0xc7,0xf1);
QMK_WV2_IID(ICoreWebView2ProcessFailedEventArgs, 0x8155a9a4,0x1474,0x4a86,0x8c,0xae,0x15,0x1b,0x0f,0xa6,0xb8,0xca);
QMK_WV2_IID(ICoreWebView2BrowserProcessExitedEventHandler, 0xfa504257,0xa216,0x4911,0xa8,0x60,0xfe,0x88,0x25,0x71,0x28,0x61);
QMK_WV2_IID(ICoreWebView2BrowserProcessExitedEventArgs, 0x1f00663f,0xaf8c,0x4782,0x9c,0xdd,0xdd,0x01,0xc5,0x2e,0x34,0xcb);
// clang-format on

#undef QMK_WV2_IID

template <class T> inline constexpr const IID& iid = iid_of<T>::value;

// The version of the interface set declared above (SDK 1.0.3351.48), handed to the runtime
// as the lowest browser it must offer. An older runtime refuses creation instead of
// failing later on a missing interface.
inline constexpr const wchar_t* TARGET_BROWSER_VERSION = L"138.0.3351.48";

// Entry points: the loader DLL's export and the runtime module's own, documented one.
using CreateEnvironmentWithOptionsFn = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using CreateEnvironmentInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace qmk::wv2
