#pragma once
// Reading the desktop's clipboard for the paste reply. Main (GTK) thread only.
#include <optional>
#include <string>

namespace qmk::gtk {

// The clipboard's text with the same limits and the same text as the other platform's
// read (clipboard_text_from_units), or nothing when it holds no text.
std::optional<std::string> read_clipboard_text();

} // namespace qmk::gtk
