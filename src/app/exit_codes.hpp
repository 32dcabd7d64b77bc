#pragma once
// The client's exit codes, for a health check or a deployment script that starts it: 0 for
// every normal end (the user closed it, another start already holds the data directory),
// and one code for each failure that ends it after its error dialog.
namespace qmk {

enum class ExitCode : int {
    Normal = 0,
    WindowFailed = 10,  // the window (or its event loop) could not be created
    CoreFailed = 11,    // the browser core could not be created, or re-created after a failure
    RuntimeTooOld = 12, // the WebView2 runtime found is older than the client accepts
};

constexpr int exit_code(ExitCode c) {
    return static_cast<int>(c);
}

} // namespace qmk
