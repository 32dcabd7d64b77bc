#include "settings/environment_win.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace qmk::win {

namespace {

bool has_unpaired_surrogate(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> environment_text(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            // 0 is also the answer for a variable set to an empty value.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            value.clear();
            break;
        }
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n); // n counts the terminating NUL when the buffer was too small
    }
    if (has_unpaired_surrogate(value)) {
        return std::nullopt;
    }
    return from_wide(value);
}

} // namespace qmk::win
