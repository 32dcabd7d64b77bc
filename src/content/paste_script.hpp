#pragma once
// The paste reply: clipboard text turned into the script that hands it to the page.
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// The most UTF-16 units taken from the clipboard; longer texts are cut.
inline constexpr std::size_t CLIPBOARD_UNIT_LIMIT = 200000;

// Text from a locked CF_UNICODETEXT block: the units up to the first NUL, at most
// CLIPBOARD_UNIT_LIMIT of them, as UTF-8 with U+FFFD for every unpaired surrogate (a pair
// cut by the limit included). Nothing for an empty text.
std::optional<std::string> clipboard_text_from_units(std::u16string_view block);

// "window.__qmkPasteInto(" + a JavaScript string literal of `text` + ");". Only the
// characters a literal cannot hold as they are get escaped; everything else, the single
// quote and characters beyond the basic plane among them, is copied byte for byte.
std::string paste_script(std::string_view text);

// Logs what the clipboard held and returns the script to run in the page, or nothing.
std::optional<std::string> paste_reply(const std::optional<std::string>& clipboard_text);

} // namespace qmk
