#pragma once
// The product's name as the window title and the caption of its dialogs show it.
#include <string_view>

namespace qmk {

inline constexpr std::string_view APP_TITLE = "Orvane（QuillmarkNet）";

} // namespace qmk
