#include "settings/cleanup_command.hpp"

#include <algorithm>

namespace qmk {

std::string cleanup_directory_text(std::string_view data_dir) {
    std::string dir(data_dir);
    std::erase(dir, '"');
    return dir;
}

std::string cleanup_command_text(std::string_view dir_reference) {
    std::string text = "ping -n 4 127.0.0.1 >nul & if exist \"";
    text += dir_reference;
    text += "\" rd /s /q \"";
    text += dir_reference;
    text += '"';
    return text;
}

std::optional<CleanupCommand> cleanup_command(std::string_view data_dir) {
    std::string dir = cleanup_directory_text(data_dir);
    if (dir.empty()) {
        return std::nullopt;
    }
    const std::string reference = std::string("%") + CLEANUP_DIR_VARIABLE + "%";
    return CleanupCommand{"cmd.exe /C " + cleanup_command_text(reference), std::move(dir)};
}

} // namespace qmk
