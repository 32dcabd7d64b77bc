#pragma once
// Reading the system clipboard for the paste reply. Main (user-interface) thread only.
#include <optional>
#include <string>

namespace qmk::win {

// The clipboard's Unicode text (see clipboard_text_from_units for the limits), or nothing
// when the clipboard is busy, holds no text, or its block cannot be locked. The clipboard
// is closed again before returning.
std::optional<std::string> read_clipboard_text();

} // namespace qmk::win
