#include <windows.h>

#include <vector>

#include "browse/download_folder.hpp"
#include "browse/save_dialog_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {
namespace {

bool is_valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    // The value may change between the size query and the read; try again until it fits.
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::wstring(); // set but empty
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(n);
    }
}

} // namespace

std::optional<std::string> user_profile_folder() {
    const auto value = environment_variable(L"USERPROFILE");
    if (!value || value->empty() || !is_valid_utf16(*value)) {
        return std::nullopt;
    }
    return from_wide(*value);
}

bool is_existing_folder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> download_start_folder() {
    return qmk::download_start_folder(user_profile_folder(), is_existing_folder);
}

std::optional<std::string> ask_download_save_path(std::string_view suggested_name) {
    auto chosen = show_save_dialog(suggested_name, download_start_folder());
    if (!chosen) {
        return std::nullopt;
    }
    return chosen.value();
}

} // namespace qmk::win
