#include "content/clipboard_win.hpp"

#include <windows.h>

#include "content/clipboard_text.hpp"

namespace qmk::win {

namespace {

std::optional<std::string> text_of(HANDLE data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    const auto* units = static_cast<const char16_t*>(GlobalLock(data));
    if (units == nullptr) {
        return std::nullopt;
    }
    // The block may be larger than the text and need not end in NUL; never read past it.
    const std::size_t count = GlobalSize(data) / sizeof(char16_t);
    std::optional<std::string> text = clipboard_text_from_units({units, count});
    GlobalUnlock(data);
    return text;
}

} // namespace

std::optional<std::string> read_clipboard_text() {
    // No owner window: the client only reads, and a null owner is enough for that.
    if (!OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<std::string> text = text_of(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
    return text;
}

} // namespace qmk::win
