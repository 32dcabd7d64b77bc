#pragma once
// The diagnostics log. Written only in debug mode; callable from any thread; never fails
// towards the caller.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// Appends one stamped line "[secs] +ms msg\n" to the log file.
void diag_log(std::string_view message);

// The same for the line `make` returns, called only when the log is written: a line that
// copies a page's address (the built-in pages' data: address is several megabytes) costs
// nothing outside debug mode.
void diag_log(const std::function<std::string()>& make);

// The log file's path, settled once on first request (beside the executable if it can be
// opened there, else APPDATA\OrvaneClient\, else none).
const std::optional<std::string>& log_file_path();

} // namespace qmk
