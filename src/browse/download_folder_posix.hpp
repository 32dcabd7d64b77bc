#pragma once
// Where the Save dialog for a download starts on the desktop.
#include <optional>
#include <string>

namespace qmk {

// The user's XDG download folder; nothing when the desktop names none (the dialog then
// opens where it chooses).
std::optional<std::string> xdg_download_folder();

} // namespace qmk
