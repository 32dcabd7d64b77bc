#include "content/clipboard_text.hpp"

#include "platform/text.hpp"

namespace qmk {

std::optional<std::string> clipboard_text_from_units(std::u16string_view block) {
    std::u16string_view units = block.substr(0, CLIPBOARD_UNIT_LIMIT);
    if (const std::size_t nul = units.find(u'\0'); nul != std::u16string_view::npos) {
        units = units.substr(0, nul);
    }
    if (units.empty()) {
        return std::nullopt;
    }
    return utf16_to_utf8(units);
}

} // namespace qmk
