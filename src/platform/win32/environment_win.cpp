#include "platform/win32/environment_win.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace qmk::win {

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
    if (!is_valid_utf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()))) {
        return std::nullopt;
    }
    return from_wide(value);
}

} // namespace qmk::win
