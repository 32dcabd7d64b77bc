#include "settings/xdg_folders.hpp"

namespace qmk {

namespace {

bool is_absolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

} // namespace

std::optional<std::string> xdg_data_home(const std::optional<std::string>& xdg_data_home_env,
                                         const std::optional<std::string>& home_env) {
    if (is_absolute(xdg_data_home_env)) {
        return xdg_data_home_env;
    }
    if (is_absolute(home_env)) {
        std::string home = *home_env;
        while (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        }
        return (home == "/" ? "" : home) + "/.local/share";
    }
    return std::nullopt;
}

std::vector<std::string> config_dirs(const std::optional<std::string>& exe_dir) {
    std::vector<std::string> dirs;
    if (exe_dir) {
        dirs.push_back(*exe_dir);
    }
    if (!exe_dir || *exe_dir != SYSTEM_CONFIG_DIR) {
        dirs.push_back(SYSTEM_CONFIG_DIR);
    }
    return dirs;
}

} // namespace qmk
