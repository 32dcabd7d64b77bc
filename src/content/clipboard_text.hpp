#pragma once
// What the client takes from the clipboard's Unicode text block.
#include <cstddef>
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

} // namespace qmk
