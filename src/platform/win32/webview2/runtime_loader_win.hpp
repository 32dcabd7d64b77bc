#pragma once
// Finding the WebView2 runtime and starting the creation of an environment on it.
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "platform/runtime_choice.hpp"
#include "platform/win32/webview2/webview2_abi.hpp"

namespace qmk::wv2 {

// The runtime this start will use, and why.
struct RuntimeChoice {
    std::string folder;                    // the runtime's folder, as found
    std::wstring module;                   // its EmbeddedBrowserWebView.dll
    std::optional<RuntimeVersion> version; // nothing when the module does not tell
    int runtime_type = 0;                  // the entry point's: 0 installed, 1 fixed version
    std::string origin;                    // for the log: policy, environment or channel
    std::string added_arguments;           // the administrator's browser arguments
};

// Decides as the official loader documents it (see runtime_choice.hpp): the Fixed Version
// folder of the environment or the policy, else the first installed channel in the
// configured order, machine-wide before per user. The loader's file is never looked for
// beside the executable: a file of that name saved into the folder the client runs from
// would otherwise run inside it at the next start.
Result<RuntimeChoice> choose_runtime();

// True when the chosen runtime's version is known and older than the client's minimum.
bool is_too_old(const RuntimeChoice& choice);

// Chooses the runtime, refuses one that is too old, appends the administrator's browser
// arguments to `options` and starts the creation through the runtime module's documented
// entry point. Creation completes asynchronously through `handler`; a failure to start it
// is returned here and the handler is not called.
Status
start_environment_creation(const std::wstring& user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace qmk::wv2
