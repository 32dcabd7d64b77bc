#pragma once
// The paste reply: clipboard text turned into the script that hands it to the page.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// "window.__qmkPasteInto(" + a JavaScript string literal of `text` + ");". Only the
// characters a literal cannot hold as they are get escaped; everything else, the single
// quote and characters beyond the basic plane among them, is copied byte for byte.
std::string paste_script(std::string_view text);

// Logs what the clipboard held and returns the script to run in the page, or nothing.
std::optional<std::string> paste_reply(const std::optional<std::string>& clipboard_text);

} // namespace qmk
