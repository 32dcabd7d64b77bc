#pragma once
// UTF-8 <-> UTF-16 at the Windows boundary. wchar_t is 16 bits on Windows, so the portable
// char16_t conversions serve directly.
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace qmk::win {

inline std::wstring to_wide(std::string_view text) {
    const std::u16string u = utf8_to_utf16(text);
    return std::wstring(u.begin(), u.end());
}

inline std::string from_wide(std::wstring_view text) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

} // namespace qmk::win
