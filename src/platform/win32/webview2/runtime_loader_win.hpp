#pragma once
// Finding the WebView2 runtime and starting the creation of an environment on it.
#include <string>

#include "platform/result.hpp"
#include "platform/win32/webview2/webview2_abi.hpp"

namespace qmk::wv2 {

// The installed Evergreen runtime, found the way the official loader finds it: the registry
// value EBWebView of the stable channel (machine first, then user, 32-bit view), its
// EmbeddedBrowserWebView.dll and that module's documented entry point. No loader DLL is
// ever looked for beside the executable: a file of that name saved into the folder the
// client runs from would otherwise run inside it at the next start. Creation completes
// asynchronously through `handler`; a failure to start it is returned here and the handler is not
// called.
Status
start_environment_creation(const std::wstring& user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The installed runtime's module path from the registry, or empty.
std::wstring installed_runtime_module();

} // namespace qmk::wv2
