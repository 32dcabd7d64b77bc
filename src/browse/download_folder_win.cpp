#include <windows.h>

#include "browse/download_folder.hpp"
#include "browse/save_dialog_win.hpp"
#include "platform/win32/environment_win.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {

std::optional<std::string> user_profile_folder() {
    auto value = environment_text(L"USERPROFILE");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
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
